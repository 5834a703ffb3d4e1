/*
 * Draws a row of bars, one for each day's burner time, under a line of totals. setDays() keeps the
 * days and builds the totals text once, then asks for a repaint; paintEvent() works from that
 * stored state and fits the scale, bars and labels to the widget's current size. With no days,
 * just the totals line appears on black.
 */
#include "boilerBars.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

namespace
{

const QColor barColour(255, 140, 60);
const QColor textColour(Qt::white);
const QColor gridColour(90, 90, 90);

// Milliseconds as hours with one decimal: 5400000 gives "1.5".
QString hours(qint64 ms)
{
    return QString::number(double(ms) / 3.6e6, 'f', 1);
}

} // namespace

boilerBars::boilerBars(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("boilerBars"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void boilerBars::setDays(const QVector<boilerDay> &days, bool withEnergy)
{
    m_days = days;
    boilerDay sum;
    for (const boilerDay &d : days) {
        sum.boilerMs += d.boilerMs;
        sum.starts += d.starts;
        sum.pumpMs += d.pumpMs;
        sum.heatingMs += d.heatingMs;
        sum.hotWaterMs += d.hotWaterMs;
        sum.energyKWh += d.energyKWh;
    }
    m_totals
        = QStringLiteral("%1 days: burner %2 h, %3 starts").arg(days.size()).arg(hours(sum.boilerMs)).arg(sum.starts);
    // Each piece of the text is filled in before it is appended, so its places can start again at
    // %1.
    if (withEnergy)
        m_totals += QStringLiteral(", %1 kWh").arg(sum.energyKWh, 0, 'f', 1);
    m_totals += QStringLiteral(" (heating %1 h, hot water %2 h, pump %3 h)")
                    .arg(hours(sum.heatingMs), hours(sum.hotWaterMs), hours(sum.pumpMs));
    update();
}

void boilerBars::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The widget is marked as painting its whole area, so Qt does not clear it first; without this
    // fill old pixels could stay.
    p.fillRect(rect(), Qt::black);
    p.setPen(textColour);
    const int line = fontMetrics().height();
    p.drawText(QRect(4, 0, width() - 8, line + 4), Qt::AlignLeft | Qt::AlignVCenter, m_totals);
    if (m_days.isEmpty())
        return;

    // Whole hours on the scale, at least two.
    qint64 most = 0;
    for (const boilerDay &d : qAsConst(m_days))
        most = qMax(most, d.boilerMs);
    // A longest day of 5.2 hours gives a scale of 6, marked at 1.5, 3, 4.5 and 6. The minimum also
    // keeps the divisors below above zero when the burner never ran.
    const int scaleHours = qMax(2, int(std::ceil(double(most) / 3.6e6)));
    const int left = fontMetrics().horizontalAdvance(QStringLiteral("00 h")) + 8;
    // Two text lines stay free above the plot, for the totals and the starts over a full-height
    // bar, and two below it, for the day labels and the caption.
    const QRect plot(left, 2 * line + 8, width() - left - 4, height() - 4 * line - 16);
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    p.setPen(gridColour);
    const int steps = qMin(scaleHours, 4);
    for (int i = 0; i <= steps; ++i) {
        const int y = plot.bottom() - plot.height() * i / steps;
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(textColour);
        p.drawText(QRect(0, y - line / 2, left - 4, line), Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("%1 h").arg(double(scaleHours) * i / steps, 0, 'g', 2));
        p.setPen(gridColour);
    }

    const double slot = double(plot.width()) / m_days.size();
    // A label a day fits seven days; thirty get one a week, on Mondays.
    const bool everyDay = m_days.size() <= 10;
    for (int i = 0; i < m_days.size(); ++i) {
        const boilerDay &d = m_days.at(i);
        const int x = plot.left() + int(slot * i);
        // In a slot of 100 pixels the bar is 70 wide and begins 15 in.
        const int w = qMax(1, int(slot * 0.7));
        const int h = int(plot.height() * (double(d.boilerMs) / (scaleHours * 3.6e6)));
        p.fillRect(QRect(x + int(slot * 0.15), plot.bottom() - h, w, h), barColour);
        p.setPen(textColour);
        if (everyDay && d.starts > 0)
            p.drawText(
                QRect(x, plot.bottom() - h - line - 2, int(slot), line), Qt::AlignCenter, QString::number(d.starts));
        if (everyDay || d.date.dayOfWeek() == Qt::Monday) {
            const QString label = everyDay ? QLocale().toString(d.date, QStringLiteral("ddd d"))
                                           : QLocale().toString(d.date, QStringLiteral("d MMM"));
            // A weekly label is wider than its day's slot, so it gets five slots centred on that
            // day, beginning two to the left.
            p.drawText(QRect(x - (everyDay ? 0 : int(slot) * 2), plot.bottom() + 4,
                           everyDay ? int(slot) : int(slot) * 5, line),
                Qt::AlignCenter, label);
        }
    }
    p.drawText(QRect(plot.left(), plot.bottom() + line + 6, plot.width(), line), Qt::AlignCenter,
        everyDay ? QStringLiteral("burner hours a day, starts over each bar") : QStringLiteral("burner hours a day"));
}
