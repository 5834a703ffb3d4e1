#ifndef PERIODEDITOR_H
#define PERIODEDITOR_H

#include <QList>
#include <QStringList>
#include <QWidget>

#include "timePeriod.h"

class stepper;
class QLabel;
class QPushButton;

// One period set by touch: start and end with hour and minute steppers (the
// minutes carry into the hour), a toggle per weekday and a title picked from a
// few (or kept as it was). An end before the start is on the next day.
class periodEditor : public QWidget
{
    Q_OBJECT
public:
    explicit periodEditor(QWidget *parent = nullptr);

    void setPeriod(const timePeriod &period);
    timePeriod period() const;
    // Without the day toggles the period is for the day being edited.
    void setDaysShown(bool shown);
    // Hours "6" with am or pm after the minutes, or "06" ... "18".
    void setClockStyle(clockStyle style);
    // Says why the period was not taken.
    void refuse(const QString &reason);

    // Why the period as set cannot be taken; empty when it can.
    QString refusal() const;

Q_SIGNALS:
    void accepted(const timePeriod &period);
    void cancelled();

private:
    void accept();
    void showTitle();
    void showSuffixes();

    stepper *m_startHour;
    stepper *m_startMinute;
    stepper *m_endHour;
    stepper *m_endMinute;
    QLabel *m_startSuffix;
    QLabel *m_endSuffix;
    clockStyle m_style = clockStyle::twelveHour;
    QList<QPushButton *> m_days;
    QWidget *m_dayRow;
    QStringList m_titles;
    int m_title = 0;
    QLabel *m_titleShown;
    QLabel *m_reason;
};

#endif
