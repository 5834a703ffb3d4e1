#ifndef CONTROLPAGE_H
#define CONTROLPAGE_H

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "datastoreElementType.h"
#include "timePeriod.h"

class alarmArea;
class datastore;
class flashLED;
class timer;
class userCommands;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

// The householder's page: seven lamps that follow store keys, and a Heating and
// a Hot Water box to boost or advance each schedule and, for the heating,
// override the room thermostat while the schedule is on.
class controlPage : public QWidget
{
    Q_OBJECT
public:
    controlPage(datastore *dStore, userCommands *commands, QWidget *parent = nullptr);

    // A line below each box's text with the next switching point, also stored
    // as heatNext and waterNext. Off unless configured.
    void showNextSwitch(bool shown);
    // Times in the alarm list in 24-hour form.
    void setClock24(bool on);
    // A mode button in each box (Auto, On, Off, Holiday), and the mode in the
    // box's title; Boost and Advance only in Auto. Off unless configured.
    void showModes(bool shown);

private Q_SLOTS:
    void updateData(datastoreElementType data);
    void updateStatus();
    void boostHeat();
    void boostWater();
    void cancelHeatBoost();
    void cancelWaterBoost();
    void advanceHeat();
    void advanceWater();
    void overrideHeat(int state);
    void showAlarms();
    void openAlarmDetails();
    void chooseMode(const QString &service);

private:
    // What holds the boiler off now, for the Heating box, or empty.
    QString heldOffText() const;
    // A running boost lights its Boost button, which then adds an hour, and
    // shows the Cancel button beside it.
    void showBoost(timer *service, QPushButton *boost, QPushButton *cancel);
    // The mode in the box's title and on its button; Boost and Advance only in Auto.
    void showMode(timer *service, QGroupBox *box, const QString &title, QPushButton *mode, QPushButton *boost,
        QPushButton *advance, QLabel *info);
    // The boxes' texts and buttons at once after a press, not at the next refresh.
    void showPresses();
    void createLED(QString text, QColor on, QColor off, QGridLayout *layout, int row, int column);

    datastore *m_cds;
    userCommands *m_commands;
    timer *m_waterTimer;
    timer *m_heatTimer;
    QTimer *statusTimer;
    QList<flashLED *> led;
    QStringList ledKey; // the store key each lamp follows, same order as `led`
    QGroupBox *heatBox;
    QPushButton *heatBoostBtn;
    QPushButton *heatAdvanceBtn;
    QPushButton *heatCancelBtn;
    QLabel *heatInfo;
    QLabel *heatNext;
    QCheckBox *heatOvrChk;
    QGroupBox *waterBox;
    QPushButton *waterBoostBtn;
    QPushButton *waterAdvanceBtn;
    QPushButton *waterCancelBtn;
    QLabel *waterInfo;
    // Shown while the valve's manual test holds the valve.
    QLabel *valveManual;
    QLabel *waterNext;
    QPushButton *heatModeBtn;
    QPushButton *waterModeBtn;
    bool m_nextShown = false;
    bool m_modesShown = false;
    // Below the lamps, above the boxes: the standing alarms.
    alarmArea *alarms;
    QString m_timeFormat;
    clockStyle m_clockStyle = clockStyle::twelveHour;
};

#endif
