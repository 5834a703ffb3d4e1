#ifndef HISTORYPAGE_H
#define HISTORYPAGE_H

#include <QString>
#include <QWidget>

#include "historyChart.h"

class boilerBars;
class boilerCounterRecorder;
class historyRecorder;
class historyRing;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The History tab: flow, return and boiler-room air temperature, system
// pressure, and the boiler and pump on-periods as bands, over the last 24
// hours or 7 days up to now, or over one of the last nine days; a tap on the
// chart reads the values at that time. The chart is built when the tab is
// first shown (its module and seven days of series cost a few megabytes) and
// redrawn once a minute while it is on screen, never per store write. With
// the boiler counters it also shows the burner hours of the last 7 or 30 days
// as bars.
class historyPage : public QWidget
{
    Q_OBJECT
public:
    // The days the picker reaches: today, yesterday and the seven before.
    static constexpr int pickedDays = 9;

    explicit historyPage(
        historyRecorder *recorder, boilerCounterRecorder *counters = nullptr, QWidget *parent = nullptr);

    bool chartBuilt() const { return m_chart != nullptr; }
    int spanHours() const { return m_spanHours; }
    // The day shown, 0 today, 1 yesterday; -1 while a span up to now is.
    int dayBack() const { return m_dayBack; }
    // 0 while the chart is shown, else the days of boiler bars.
    int barDays() const { return m_barDays; }
    // The chart's time range as last drawn.
    qint64 shownBegin() const { return m_begin; }
    qint64 shownEnd() const { return m_end; }
    // The name the air line carries.
    void setAirName(const QString &name) { m_airName = name; }
    // Times on the axis and in the reading in 24-hour form ("18:05"), else "6:05pm".
    void setClock24(bool on) { m_clock24 = on; }

    // The lines of `ring` between `begin` and `end`, at most about 1500 points
    // each, with each time the samples stop for more than a few minutes
    // (the controller was off, the history was lost) a gap in every line and
    // the bands off.
    static historyLines linesBetween(const historyRing &ring, qint64 begin, qint64 end);
    // What the reading under the chart says for `time`.
    QString readingAt(qint64 time) const;

public Q_SLOTS:
    void showSpan(int hours);
    // `back` days before today, 0 today.
    void showDay(int back);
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
    QPushButton *m_earlierButton;
    QLabel *m_dayName;
    QPushButton *m_laterButton;
    QPushButton *m_bars7Button;
    QPushButton *m_bars30Button;
    QLabel *m_reading;
    QString m_airName;
    bool m_clock24 = false;
    int m_spanHours;
    int m_dayBack;
    int m_barDays;
    qint64 m_begin;
    qint64 m_end;
    // Whether building was tried: a missing module is reported once, not at every showing.
    bool m_buildTried;
    historyChart *m_chart;
};

#endif
