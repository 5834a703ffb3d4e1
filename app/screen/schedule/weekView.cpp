/*
 * Draws a programme of periods as one row of bars per day under an hour scale, and turns a tap on
 * a row into dayTapped. The setters store what to show and ask for a repaint; paintEvent() then
 * works out bars, overlaps and seams afresh from the stored programme. Painting, taps and
 * pointOf() all take their rows from dayRow(), so they agree on where a day lies.
 */
#include "weekView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>

#include "dayCoverage.h"

namespace
{
const int labelWidth = 34;
const int scaleHeight = 14;
const int rowGap = 2;
const char *const dayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
} // namespace

const QColor weekView::barColour(40, 110, 255);
const QColor weekView::overlapColour(255, 150, 0);
const QColor weekView::seamColour(Qt::white);
const QColor weekView::nowColour(255, 220, 0);

weekView::weekView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(scaleHeight + 7 * 13);
}

void weekView::setProgramme(const QList<timePeriod> &programme)
{
    m_programme = programme;
    update();
}

void weekView::setSelected(int index)
{
    m_selected = index;
    update();
}

void weekView::setDay(int weekday)
{
    // Kept within 0 to 7 so that firstDay() and lastDay() stay within 1 to 7: the division in
    // dayRow() and the index into dayNames rely on it.
    m_day = qBound(0, weekday, 7);
    update();
}

void weekView::setNow(int weekday, int minute)
{
    m_nowDay = weekday;
    m_nowMinute = minute;
    update();
}

void weekView::mousePressEvent(QMouseEvent *event)
{
    for (int weekday = firstDay(); weekday <= lastDay(); ++weekday) {
        const QRect row = dayRow(weekday);
        // The gap under a row counts as part of it, so a tap between two rows is not lost. Only
        // the height is compared, so a tap on the day's name counts too.
        if (event->pos().y() >= row.top() && event->pos().y() <= row.bottom() + rowGap) {
            Q_EMIT dayTapped(weekday);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

QList<QPair<int, int>> weekView::overlaps(const QList<timePeriod> &programme, int weekday)
{
    const dayCoverage day(programme, weekday);
    QList<QPair<int, int>> spans;
    for (int m = 0; m < timePeriod::minutesPerDay; ++m) {
        if (day.count(m) < 2)
            continue;
        int end = m;
        while (day.count(end) >= 2)
            ++end;
        // Periods from 6:00 to 8:00 and 7:00 to 9:00 give the one span 420 to 480. The loop may
        // then step past `end`, since that minute is already known to have fewer than two periods.
        spans.append({ m, end });
        m = end;
    }
    return spans;
}

QList<int> weekView::seams(const QList<timePeriod> &programme, int weekday)
{
    QSet<int> starts;
    QSet<int> ends;
    for (const dayCoverage::span &s : dayCoverage::spans(programme, weekday)) {
        starts.insert(s.from);
        ends.insert(s.to);
    }
    // Periods of 360 to 480 and 480 to 600 meet at 480. The set holds a minute once, however many
    // periods meet there, but in no fixed order, hence the sort.
    QList<int> meeting = starts.intersect(ends).values();
    std::sort(meeting.begin(), meeting.end());
    return meeting;
}

QRect weekView::dayRow(int weekday) const
{
    const int rowHeight = (height() - scaleHeight) / (lastDay() - firstDay() + 1);
    return QRect(
        labelWidth, scaleHeight + (weekday - firstDay()) * rowHeight, width() - labelWidth - 4, rowHeight - rowGap);
}

int weekView::xOf(int minute) const
{
    const QRect row = dayRow(firstDay());
    // Multiplied before dividing, because minute / minutesPerDay in whole numbers is 0 for the
    // whole day up to its end. A row 362 pixels wide starting at 34 has noon at 34 + 181 = 215.
    return row.left() + row.width() * minute / timePeriod::minutesPerDay;
}

QPoint weekView::pointOf(int weekday, int minute) const
{
    return QPoint(xOf(minute), dayRow(weekday).center().y());
}

void weekView::setClockStyle(clockStyle style)
{
    m_style = style;
    update();
}

QString weekView::scaleText(int hour, clockStyle style)
{
    if (style == clockStyle::twentyFourHour)
        return QString::number(hour);
    // Hours 0 and 24 both read 12am, 12 reads 12pm and 18 reads 6pm.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(shown) + (hour % 24 < 12 ? QLatin1String("am") : QLatin1String("pm"));
}

void weekView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int hour = 0; hour <= 24; hour += 6) {
        const int x = xOf(hour * 60);
        // The last label ends at the scale's end rather than running off the widget.
        const QRect label = hour < 24 ? QRect(x - 20, 0, 40, scaleHeight) : QRect(x - 40, 0, 40, scaleHeight);
        painter.drawText(
            label, hour < 24 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, scaleText(hour, m_style));
    }
    for (int weekday = firstDay(); weekday <= lastDay(); ++weekday) {
        const QRect row = dayRow(weekday);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, row.top(), labelWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QLatin1String(dayNames[weekday - 1]));
        painter.fillRect(row, QColor(50, 50, 50));
        const auto span = [&](int from, int to) {
            // A QRect made from two corners includes both, so the bar stops one pixel before
            // xOf(to) and does not run into the next. The qMax keeps a period too short for the
            // scale one pixel wide.
            return QRect(QPoint(xOf(from), row.top()), QPoint(qMax(xOf(to) - 1, xOf(from)), row.bottom()));
        };
        // The order of painting matters: overlaps cover the bars, seams cover both, and the
        // outline and the time mark come last so that nothing hides them.
        const QVector<dayCoverage::span> spans = dayCoverage::spans(m_programme, weekday);
        for (const dayCoverage::span &s : spans)
            painter.fillRect(span(s.from, s.to), barColour);
        for (const auto &overlap : overlaps(m_programme, weekday))
            painter.fillRect(span(overlap.first, overlap.second), overlapColour);
        for (int seam : seams(m_programme, weekday))
            painter.fillRect(QRect(xOf(seam) - 1, row.top(), 3, row.height()), seamColour);
        for (const dayCoverage::span &s : spans) {
            if (s.period == m_selected) {
                painter.setPen(QPen(Qt::white, 2));
                painter.drawRect(span(s.from, s.to));
            }
        }
        // The day starts as 0, which matches no row, so there is no mark until setNow() gives a
        // weekday.
        if (weekday == m_nowDay) {
            painter.setPen(QPen(nowColour, 3));
            painter.drawLine(xOf(m_nowMinute), row.top() - 1, xOf(m_nowMinute), row.bottom() + 1);
        }
    }
}
