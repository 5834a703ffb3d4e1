#ifndef HISTORYCHARTVIEW_H
#define HISTORYCHARTVIEW_H

#include <QChartView>

#include <vector>

#include "historyChart.h"

namespace QtCharts
{
class QAbstractAxis;
class QDateTimeAxis;
class QLineSeries;
} // namespace QtCharts

// The History chart on Qt Charts: flow, return, air and pressure as lines,
// boiler and pump as filled bands, time along the bottom. A line with gaps is
// drawn as several series of one colour, only the first of them in the legend.
class historyChartView : public QtCharts::QChartView, public historyChart
{
public:
    explicit historyChartView(QWidget *parent);

    QWidget *widget() override { return this; }
    void plot(const historyLines &lines, qint64 begin, qint64 end, bool week) override;
    void onTap(std::function<void(qint64 time)> tapped) override { m_tapped = std::move(tapped); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The pieces of one line, the first named in the legend.
    struct line {
        std::vector<QtCharts::QLineSeries *> pieces;
        QtCharts::QAbstractAxis *valueAxis = nullptr;
    };
    void addLine(line *l, const QString &name, const QColor &colour, QtCharts::QAbstractAxis *valueAxis);
    void setPoints(line *l, const QVector<QPointF> &points);

    QtCharts::QDateTimeAxis *m_timeAxis;
    QtCharts::QAbstractAxis *m_temperatureAxis;
    line m_flow;
    line m_return;
    line m_air;
    line m_pressure;
    QtCharts::QLineSeries *m_boiler;
    QtCharts::QLineSeries *m_boilerBase;
    QtCharts::QLineSeries *m_pump;
    QtCharts::QLineSeries *m_pumpBase;
    QtCharts::QLineSeries *m_marker;
    std::function<void(qint64)> m_tapped;
};

#endif
