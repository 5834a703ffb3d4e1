#ifndef HISTORYPAGE_H
#define HISTORYPAGE_H

#include <QWidget>

class historyChart;
class historyRecorder;
class QPushButton;
class QVBoxLayout;

// The History tab: flow, return and air temperature, system pressure, and the
// boiler and pump on-periods as bands, over the last 24 hours or 7 days. The
// chart is built when the tab is first shown (its module and seven days of
// series cost a few megabytes) and redrawn once a minute while it is on
// screen, never per store write.
class historyPage : public QWidget
{
    Q_OBJECT
public:
    explicit historyPage(historyRecorder *recorder, QWidget *parent = nullptr);

    bool chartBuilt() const { return m_chart != nullptr; }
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
    // Whether building was tried: a missing module is reported once, not at every showing.
    bool m_buildTried;
    historyChart *m_chart;
};

#endif
