#include "weekView.h"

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

weekView::weekView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(scaleHeight + 7 * 14);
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
        spans.append({ m, end });
        m = end;
    }
    return spans;
}

QList<int> weekView::seams(const QList<timePeriod> &programme, int weekday)
{
    QSet<int> starts;
    QSet<int> ends;
    for (const timePeriod &p : programme) {
        if (!p.appliesOn(weekday) || p.startOfDay() >= p.endWithinDay())
            continue;
        starts.insert(p.startOfDay());
        ends.insert(p.endWithinDay());
    }
    QList<int> meeting = starts.intersect(ends).values();
    std::sort(meeting.begin(), meeting.end());
    return meeting;
}

QRect weekView::dayRow(int weekday) const
{
    const int rowHeight = (height() - scaleHeight) / 7;
    return QRect(labelWidth, scaleHeight + (weekday - 1) * rowHeight, width() - labelWidth - 4, rowHeight - rowGap);
}

int weekView::xOf(int minute) const
{
    const QRect row = dayRow(1);
    return row.left() + row.width() * minute / timePeriod::minutesPerDay;
}

QPoint weekView::pointOf(int weekday, int minute) const
{
    return QPoint(xOf(minute), dayRow(weekday).center().y());
}

void weekView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int hour = 0; hour <= 24; hour += 6) {
        const int x = xOf(hour * 60);
        // The last label ends at the scale's end rather than running off the widget.
        const QRect label = hour < 24 ? QRect(x - 20, 0, 40, scaleHeight) : QRect(x - 30, 0, 30, scaleHeight);
        painter.drawText(label, hour < 24 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, QString::number(hour));
    }
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const QRect row = dayRow(weekday);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, row.top(), labelWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QLatin1String(dayNames[weekday - 1]));
        painter.fillRect(row, QColor(50, 50, 50));
        const auto span = [&](int from, int to) {
            return QRect(QPoint(xOf(from), row.top()), QPoint(qMax(xOf(to) - 1, xOf(from)), row.bottom()));
        };
        for (int index = 0; index < m_programme.size(); ++index) {
            const timePeriod &p = m_programme.at(index);
            if (p.appliesOn(weekday) && p.startOfDay() < p.endWithinDay())
                painter.fillRect(span(p.startOfDay(), p.endWithinDay()), barColour);
        }
        for (const auto &overlap : overlaps(m_programme, weekday))
            painter.fillRect(span(overlap.first, overlap.second), overlapColour);
        for (int seam : seams(m_programme, weekday))
            painter.fillRect(QRect(xOf(seam) - 1, row.top(), 3, row.height()), seamColour);
        if (m_selected >= 0 && m_selected < m_programme.size()) {
            const timePeriod &p = m_programme.at(m_selected);
            if (p.appliesOn(weekday) && p.startOfDay() < p.endWithinDay()) {
                painter.setPen(QPen(Qt::white, 2));
                painter.drawRect(span(p.startOfDay(), p.endWithinDay()));
            }
        }
    }
}
