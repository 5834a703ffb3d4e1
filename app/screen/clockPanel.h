#ifndef CLOCKPANEL_H
#define CLOCKPANEL_H

#include <QDateTime>
#include <QWidget>

#include <functional>

#include "timePeriod.h"

class stepper;
class QLabel;
class QPushButton;

// The Service tab's panel for a clock nobody set: date and time with steppers,
// filled with what the clock reads when the panel comes on screen, and a
// button that asks for the setting. The setting itself is the system's.
class clockPanel : public QWidget
{
    Q_OBJECT
public:
    using clockFunction = std::function<QDateTime()>;

    // The hour in `style`: "6" with pm after the minutes, or "18".
    explicit clockPanel(clockFunction clock, clockStyle style = clockStyle::twelveHour, QWidget *parent = nullptr);

    // The date and time as set on the steppers; invalid for a date that does not exist.
    QDateTime chosen() const;
    void setChosen(const QDateTime &local);

public Q_SLOTS:
    void showOutcome(bool set, const QString &message);

Q_SIGNALS:
    void setRequested(const QDateTime &local);

protected:
    void showEvent(QShowEvent *event) override;

private:
    clockFunction m_clock;
    stepper *m_day;
    stepper *m_month;
    stepper *m_year;
    stepper *m_hour;
    stepper *m_minute;
    QLabel *m_suffix;
    QPushButton *m_set;
    QLabel *m_status;
};

#endif
