#ifndef HISTORYPAGE_H
#define HISTORYPAGE_H

#include <QWidget>

class historyRecorder;
class QPushButton;
class QVBoxLayout;

namespace QtCharts
{
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

// The History tab: flow, return and air temperature, system pressure, and the
// boiler and pump on-periods as bands, over the last 24 hours or 7 days. The
// chart is built when the tab is first shown (seven days of series cost a few
// megabytes) and redrawn once a minute while it is on screen, never per store write.
class historyPage : public QWidget
{
    Q_OBJECT
public:
    explicit historyPage(historyRecorder *recorder, QWidget *parent = nullptr);

    bool chartBuilt() const { return m_view != nullptr; }
    int spanHours() const { return m_spanHours; }

public Q_SLOTS:
    void showSpan(int hours);
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildChart();

    historyRecorder *m_recorder;
    QVBoxLayout *m_layout;
    QPushButton *m_dayButton;
    QPushButton *m_weekButton;
    int m_spanHours;
    QtCharts::QChartView *m_view;
    QtCharts::QDateTimeAxis *m_timeAxis;
    QtCharts::QValueAxis *m_temperatureAxis;
    QtCharts::QValueAxis *m_pressureAxis;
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
