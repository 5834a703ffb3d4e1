#ifndef MODECHOOSER_H
#define MODECHOOSER_H

#include <QDateTime>
#include <QDialog>
#include <QString>

#include "channelMode.h"
#include "timePeriod.h"

class userCommands;
class QLabel;
class QPushButton;
class QStackedWidget;

// A service's mode picked with a finger, opened by the mode button of the
// Heating or Hot Water box: Auto, On or Off in one tap, or Holiday with its
// end on two steppers, the day and the time in half hours. A holiday is for
// the whole house as a rule, so the other service goes on holiday with it
// unless its toggle is released. Everything goes through the householder's
// commands, as a remote command would.
class modeChooser : public QDialog
{
    Q_OBJECT
public:
    // `service` is "heating" or "water"; the end's time is written in `style`,
    // as the screen's other times. `frostGuarded`: the installation has frost
    // protection, which Off and Holiday leave acting, and the choices say so.
    modeChooser(userCommands *commands, const QString &service, clockStyle style, bool frostGuarded, QWidget *parent);

    // The holiday's end as picked now (a wall date and time; its zone means nothing).
    QDateTime holidayEnd() const { return m_end; }

private:
    void choose(channelMode::kind kind);
    void showHoliday();
    void stepEnd(int minutes);
    void startHoliday();
    void showEnd();
    QString otherService() const;

    userCommands *m_commands;
    QString m_service;
    clockStyle m_style;
    // The earliest and latest end that can be picked, and the end picked.
    QDateTime m_earliest;
    QDateTime m_latest;
    QDateTime m_end;
    QStackedWidget *m_pages;
    QLabel *m_day;
    QLabel *m_time;
    QPushButton *m_alsoOther;
    QLabel *m_refusal;
};

#endif
