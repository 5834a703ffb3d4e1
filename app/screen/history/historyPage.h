#ifndef HISTORYPAGE_H
#define HISTORYPAGE_H

#include <QWidget>

class boilerBars;
class boilerCounterRecorder;
class historyChart;
class historyRecorder;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The History tab: flow, return and air temperature, system pressure, and the
// boiler and pump on-periods as bands, over the last 24 hours or 7 days. The
// chart is built when the tab is first shown (its module and seven days of
// series cost a few megabytes) and redrawn once a minute while it is on
// screen, never per store write. With the boiler counters it also shows the
// burner hours of the last 7 or 30 days as bars.
class historyPage : public QWidget
{
    Q_OBJECT
public:
    explicit historyPage(
        historyRecorder *recorder, boilerCounterRecorder *counters = nullptr, QWidget *parent = nullptr);

    bool chartBuilt() const { return m_chart != nullptr; }
    int spanHours() const { return m_spanHours; }
    // 0 while the chart is shown, else the days of boiler bars.
    int barDays() const { return m_barDays; }

public Q_SLOTS:
    void showSpan(int hours);
    void showBoilerDays(int days);
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildChart();
    void refreshBars();
    void checkButtons();

    historyRecorder *m_recorder;
    boilerCounterRecorder *m_counters;
    QVBoxLayout *m_layout;
    QStackedWidget *m_stack;
    QWidget *m_chartHost;
    boilerBars *m_bars;
    QPushButton *m_dayButton;
    QPushButton *m_weekButton;
    QPushButton *m_bars7Button;
    QPushButton *m_bars30Button;
    int m_spanHours;
    int m_barDays;
    // Whether building was tried: a missing module is reported once, not at every showing.
    bool m_buildTried;
    historyChart *m_chart;
};

#endif
