#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QDateTime>
#include <QMainWindow>
#include <QString>

#include <functional>

#include "datastoreElementType.h"

class controlPage;
class datastore;
class debugComponent;
class lazyPage;
class servicePage;
class statusTable;
class systemClock;
struct scheduleOptions;
class timer;
class QLabel;
class QPushButton;
class QTabWidget;
class userCommands;
class QTimer;

// The application's only top-level window: the status table of the circuit and
// the controller, the control and service tabs, the clock and the power-off button.
// It also works out total flow, delta T and heat output and publishes the last two.
class mainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using clockFunction = std::function<QDateTime()>;

    // `clock` gives the time the clock shows (local time); tests and the
    // screenshots pass their own.
    mainWindow(datastore *dStore, timer *water, timer *heat, QMainWindow *parent = nullptr,
        clockFunction clock = &QDateTime::currentDateTime);

    void addServiceGui(QWidget *gui, QString name);
    // The Service tab locked behind the installer's PIN (its crypt(3) hash),
    // and locked again after `idleMs` without a touch.
    void protectService(const QByteArray &pinHash, int idleMs, debugComponent *log);
    // While the clock is not set (the alarm ClockUnsynchronised), the Service
    // tab offers to set it by hand through the system's time service.
    void offerClockSetting(debugComponent *log);
    // A page of its own (history, schedules), placed before the Service tab.
    void addPage(QWidget *page, const QString &title);

    // The Schedule tab beside Control, and the control page's next switching points.
    void configureSchedule(const scheduleOptions &options);

    // The clock, and the times the screen's own pages show, in 24-hour form
    // ("HH:mm:ss") instead of 12-hour with am/pm.
    void setClock24(bool on);
    bool clock24() const { return m_clock24; }

    // The householder's commands, shared by the buttons and remote control.
    userCommands *commands() const { return m_commands; }

private Q_SLOTS:
    void updateClock();
    void updateData(datastoreElementType data);
    void shutdown();

private:
    void updateStatus();
    void confirmShutdown(bool confirmed);

    datastore *m_cds;
    userCommands *m_commands;
    clockFunction m_clock;
    QString m_clockFormat;
    // The second the clock shows, to leave the text alone until the next one.
    QDate m_shownDay;
    int m_shownSecond = -1;
    bool m_clock24 = false;

    // Readings, in the units the table shows them.
    float chFlow = 0; // l/min
    float hwFlow = 0; // l/min
    float pressure = 0; // bar
    float flowTmp = 0; // C
    float returnTemp = 0; // C
    float intTemp = 0; // C
    float intPressure = 0; // mbar
    float intHumidity = 0; // %
    float cpuLoad = 0; // %
    float procMem = 0; // kB
    // A reading changed since the table was last drawn.
    bool statusStale = false;

    QWidget *central;
    statusTable *statusLabel;
    QLabel *clockLabel;
    QTimer *clockTimer;
    QTabWidget *tabs;
    QPushButton *shutdownBtn;
    controlPage *control;
    servicePage *service;
    // Sets the clock by hand; made when offered.
    systemClock *m_clockSetter = nullptr;
    // The Schedule tab, made when first shown.
    lazyPage *schedule = nullptr;
};

#endif
