#ifndef WEEKVIEW_H
#define WEEKVIEW_H

#include <QList>
#include <QPair>
#include <QWidget>

#include "timePeriod.h"

// The week of one programme at a glance: a row per day on a 24-hour scale, each
// period a bar. Where periods overlap the bar is drawn in the overlap colour and
// where one ends as the next begins a mark shows the seam, so a doubled period
// is seen even though the service simply stays on. A period that runs past
// midnight is drawn on both days. It shows the whole week or one day, with a
// mark at the time now; a tap on a day's row names that day.
class weekView : public QWidget
{
    Q_OBJECT
public:
    static const QColor barColour;
    static const QColor overlapColour;
    static const QColor seamColour;
    static const QColor nowColour;

    explicit weekView(QWidget *parent = nullptr);

    void setProgramme(const QList<timePeriod> &programme);
    // The period drawn outlined; -1 for none.
    void setSelected(int index);
    // 1 (Monday) to 7 for that day alone, 0 for the week.
    void setDay(int weekday);
    // Where the time-now mark goes: its weekday and minute.
    void setNow(int weekday, int minute);
    // The scale's hours: "6am", "6pm" or "6", "18".
    void setClockStyle(clockStyle style);
    // The scale's label at `hour` (0 to 24).
    static QString scaleText(int hour, clockStyle style);

    // Spans [from, to) of `weekday` covered by more than one period.
    static QList<QPair<int, int>> overlaps(const QList<timePeriod> &programme, int weekday);
    // Minutes of `weekday` at which one period ends and another starts.
    static QList<int> seams(const QList<timePeriod> &programme, int weekday);

    // Where minute `minute` of `weekday` is drawn.
    QPoint pointOf(int weekday, int minute) const;

Q_SIGNALS:
    void dayTapped(int weekday);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The days drawn, first to last.
    int firstDay() const { return m_day == 0 ? 1 : m_day; }
    int lastDay() const { return m_day == 0 ? 7 : m_day; }
    QRect dayRow(int weekday) const;
    int xOf(int minute) const;

    QList<timePeriod> m_programme;
    int m_selected = -1;
    int m_day = 0;
    int m_nowDay = 0;
    int m_nowMinute = 0;
    clockStyle m_style = clockStyle::twelveHour;
};

#endif
