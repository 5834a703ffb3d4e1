#ifndef HISTORYCHART_H
#define HISTORYCHART_H

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>

class QWidget;

// The lines of the History chart, in ms since the epoch against their value.
// A point whose value is NaN ends a line: nothing is drawn from the point
// before it to the point after it (a time without record is a gap, not a
// straight line). The on-periods are bands below the temperatures, on the
// temperature axis, which starts at -10 for them: the boiler's from -10 to
// -6.5, the pump's from -6 to -2.5 (a band of no height is an off-period, and
// a time without record is one).
struct historyLines {
    static constexpr double boilerBottom = -10.0;
    static constexpr double boilerTop = -6.5;
    static constexpr double pumpBottom = -6.0;
    static constexpr double pumpTop = -2.5;

    QVector<QPointF> flow;
    QVector<QPointF> ret;
    QVector<QPointF> air;
    QVector<QPointF> pressure;
    QVector<QPointF> boiler;
    QVector<QPointF> pump;
    // The name of the air line in the legend.
    QString airName;
    // The time axis of a day's span, in the screen's clock ("h:mmap" or "HH:mm").
    QString dayAxisFormat = QStringLiteral("h:mmap");
};

// One colour per series, each clear on the chart's black and apart from the others.
namespace historyColours
{
inline QColor flow()
{
    return QColor(255, 80, 80);
}
inline QColor ret()
{
    return QColor(255, 190, 0);
}
inline QColor air()
{
    return QColor(0, 220, 255);
}
inline QColor pressure()
{
    return QColor(120, 230, 80);
}
inline QColor boiler()
{
    return QColor(255, 100, 230);
}
inline QColor pump()
{
    return QColor(150, 130, 255);
}
} // namespace historyColours

// The chart itself is drawn by Qt Charts in the "historychart" module, loaded
// when the History tab is first shown: the library is mapped only on a
// controller whose history someone looks at.
class historyChart
{
public:
    virtual ~historyChart() = default;

    // The chart's widget, owned by the parent it was created with.
    virtual QWidget *widget() = 0;
    // Draws `lines` from `begin` to `end`; `week` labels the time axis by day.
    virtual void plot(const historyLines &lines, qint64 begin, qint64 end, bool week) = 0;
    // A tap on the plot calls `tapped` with the time under it and marks that time.
    virtual void onTap(std::function<void(qint64 time)> tapped) = 0;
};

// The module's entry point.
using historyChartFactory = historyChart *(*)(QWidget *parent);

#endif
