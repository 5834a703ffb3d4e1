#ifndef HISTORYCHARTVIEW_H
#define HISTORYCHARTVIEW_H

#include <QChartView>

#include "historyChart.h"

namespace QtCharts
{
class QDateTimeAxis;
class QLineSeries;
} // namespace QtCharts

// The History chart on Qt Charts: flow, return, air and pressure as lines,
// boiler and pump as filled bands, time along the bottom.
class historyChartView : public QtCharts::QChartView, public historyChart
{
public:
    explicit historyChartView(QWidget *parent);

    QWidget *widget() override { return this; }
    void plot(const historyLines &lines, qint64 begin, qint64 end, bool week) override;

private:
    QtCharts::QDateTimeAxis *m_timeAxis;
    QtCharts::QLineSeries *m_flow;
    QtCharts::QLineSeries *m_return;
    QtCharts::QLineSeries *m_air;
    QtCharts::QLineSeries *m_pressure;
    QtCharts::QLineSeries *m_boiler;
    QtCharts::QLineSeries *m_boilerBase;
    QtCharts::QLineSeries *m_pump;
    QtCharts::QLineSeries *m_pumpBase;
};

#endif
