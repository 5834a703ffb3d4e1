#ifndef HISTORYCHART_H
#define HISTORYCHART_H

#include <QPointF>
#include <QVector>

class QWidget;

// The lines of the History chart, in ms since the epoch against their value.
// The on-periods are bands below the temperatures, on the temperature axis,
// which starts at -10 for them: the boiler's from -10 to -6.5, the pump's from
// -6 to -2.5 (a band of no height is an off-period).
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
};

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
};

// The module's entry point.
using historyChartFactory = historyChart *(*)(QWidget *parent);

#endif
