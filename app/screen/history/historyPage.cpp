/*
 * Shows the recorded boiler history as a line chart or as bars per day, with buttons to choose.
 * Three values hold the choice: m_barDays above zero means bars; otherwise m_dayBack of zero or
 * more means one calendar day; otherwise the chart covers the last m_spanHours up to now. The show
 * functions set these first, then match the buttons to them and redraw. refresh() turns ring
 * samples into lines for the chart, which comes from a module loaded when the page is first shown.
 * New samples and counter changes redraw only while the page is visible.
 */
#include "historyPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "boilerBars.h"
#include "boilerCounterRecorder.h"
#include "debugComponent.h"
#include "historyRecorder.h"
#include "historyRing.h"
#include "moduleLoader.h"
#include "touchScreen.h"

namespace
{

const qint64 minuteMs = 60 * 1000;
const qint64 hourMs = 60 * minuteMs;
// Samples come once a minute; more than this between two is a time without record.
const qint64 gapMs = 3 * minuteMs;
// A tap reads the sample within this of the time under it.
const qint64 readingReachMs = 90 * 1000;
// Seven days of minutes would be ten thousand points a line: one point per
// few minutes is what 800 pixels can show.
const int mostPoints = 1500;

QPushButton *spanButton(const QString &text, const QString &name, int width)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setMinimumHeight(touchScreen::roomySize);
    b->setMinimumWidth(width);
    return b;
}

// Start of the date in local time.
qint64 midnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
}

// A reading that is NaN or infinite becomes "-", without its unit.
QString value(float v, int decimals, const char *unit)
{
    return std::isfinite(v) ? QStringLiteral("%1 %2").arg(double(v), 0, 'f', decimals).arg(QLatin1String(unit))
                            : QStringLiteral("-");
}

} // namespace

historyPage::historyPage(historyRecorder *recorder, boilerCounterRecorder *counters, QWidget *parent)
    : QWidget(parent),
      m_recorder(recorder),
      m_counters(counters),
      m_layout(new QVBoxLayout(this)),
      m_stack(new QStackedWidget()),
      m_chartHost(new QWidget()),
      m_bars(nullptr),
      m_dayButton(spanButton(QStringLiteral("24 hours"), QStringLiteral("historyDay"), 2 * touchScreen::roomySize)),
      m_weekButton(spanButton(QStringLiteral("7 days"), QStringLiteral("historyWeek"), 2 * touchScreen::roomySize)),
      m_earlierButton(spanButton(QStringLiteral("<"), QStringLiteral("historyEarlier"), touchScreen::roomySize)),
      m_dayName(new QLabel()),
      m_laterButton(spanButton(QStringLiteral(">"), QStringLiteral("historyLater"), touchScreen::roomySize)),
      m_bars7Button(nullptr),
      m_bars30Button(nullptr),
      m_reading(new QLabel()),
      m_airName(QStringLiteral("Boiler room air")),
      m_spanHours(24),
      m_dayBack(-1),
      m_barDays(0),
      m_begin(0),
      m_end(0),
      m_buildTried(false),
      m_chart(nullptr)
{
    // The arrows are steps, not states, so they must not stay pressed as the other buttons do.
    m_earlierButton->setCheckable(false);
    m_laterButton->setCheckable(false);
    m_dayName->setObjectName(QStringLiteral("historyDayName"));
    m_dayName->setAlignment(Qt::AlignCenter);
    m_dayName->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Yesterday 00")));
    m_reading->setObjectName(QStringLiteral("historyReading"));
    m_reading->setText(QStringLiteral("Tap the chart to read it"));
    // A long reading wraps instead of widening the page past the panel.
    m_reading->setWordWrap(true);
    m_reading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *below = new QHBoxLayout();
    below->addWidget(m_reading, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(m_dayButton);
    buttons->addWidget(m_weekButton);
    buttons->addSpacing(6);
    buttons->addWidget(m_earlierButton);
    buttons->addWidget(m_dayName);
    buttons->addWidget(m_laterButton);
    buttons->addStretch();
    auto *chartLayout = new QVBoxLayout(m_chartHost);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_chartHost);
    // Without counters the bars and their two buttons stay null, which is why checkButtons() and
    // showBoilerDays() test m_bars first.
    if (m_counters) {
        m_bars7Button
            = spanButton(QStringLiteral("Boiler 7d"), QStringLiteral("historyBoiler7"), 2 * touchScreen::roomySize);
        m_bars30Button
            = spanButton(QStringLiteral("Boiler 30d"), QStringLiteral("historyBoiler30"), 2 * touchScreen::roomySize);
        below->addWidget(m_bars7Button);
        below->addWidget(m_bars30Button);
        m_bars = new boilerBars();
        m_stack->addWidget(m_bars);
        connect(m_bars7Button, &QPushButton::clicked, this, [this]() { showBoilerDays(7); });
        connect(m_bars30Button, &QPushButton::clicked, this, [this]() { showBoilerDays(30); });
        connect(m_counters, &boilerCounterRecorder::changed, this, [this]() {
            if (isVisible() && m_barDays > 0)
                refreshBars();
        });
    }
    // The buttons and labels were made without a parent; adding their rows to the page's layout
    // gives them one.
    m_layout->addLayout(buttons);
    m_layout->addWidget(m_stack, 1);
    m_layout->addLayout(below);
    m_layout->setContentsMargins(2, 2, 2, 2);
    connect(m_dayButton, &QPushButton::clicked, this, [this]() { showSpan(24); });
    connect(m_weekButton, &QPushButton::clicked, this, [this]() { showSpan(7 * 24); });
    // From a rolling span, where m_dayBack is -1, the first press gives 0, today since midnight.
    // The cap matters in the bars view, where this button stays enabled even if the oldest day was
    // picked before.
    connect(m_earlierButton, &QPushButton::clicked, this, [this]() { showDay(qMin(pickedDays - 1, m_dayBack + 1)); });
    // Stepping later than today returns to the rolling 24 hours.
    connect(m_laterButton, &QPushButton::clicked, this, [this]() {
        if (m_dayBack <= 0)
            showSpan(24);
        else
            showDay(m_dayBack - 1);
    });
    connect(m_recorder, &historyRecorder::sampled, this, [this]() {
        if (isVisible())
            refresh();
    });
    checkButtons();
}

void historyPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_buildTried)
        buildChart();
    // Samples that arrived while the page was hidden were not drawn, so each show catches up.
    refresh();
}

void historyPage::buildChart()
{
    // Set before loading, so a module that fails is not tried again, and its label not added
    // again, at the next show.
    m_buildTried = true;
    QString error;
    // The cast cannot be checked by the compiler: the module's function must match
    // historyChartFactory exactly.
    const auto create = reinterpret_cast<historyChartFactory>(
        moduleLoader::entry(QStringLiteral("historychart"), "hestavarCreateHistoryChart", &error));
    if (!create) {
        m_recorder->debug()->log(QStringLiteral("History chart unavailable - ") + error, 0, debugMessage::warning);
        auto *missing = new QLabel(QStringLiteral("History chart unavailable"));
        missing->setAlignment(Qt::AlignCenter);
        m_chartHost->layout()->addWidget(missing);
        return;
    }
    m_chart = create(m_chartHost);
    m_chartHost->layout()->addWidget(m_chart->widget());
    m_chart->onTap([this](qint64 time) { m_reading->setText(readingAt(time)); });
}

void historyPage::checkButtons()
{
    // A click toggles a checkable button by itself, so pressing the one already lit would put it
    // out. Setting each from the chosen view lights it again, and setChecked() does not emit
    // clicked, so this starts no further change.
    const bool chart = m_barDays == 0;
    m_dayButton->setChecked(chart && m_dayBack < 0 && m_spanHours == 24);
    m_weekButton->setChecked(chart && m_dayBack < 0 && m_spanHours != 24);
    m_earlierButton->setEnabled(!chart || m_dayBack < pickedDays - 1);
    m_laterButton->setEnabled(chart && m_dayBack >= 0);
    if (!chart || m_dayBack < 0) {
        m_dayName->setText(QStringLiteral("Day"));
    } else if (m_dayBack <= 1) {
        m_dayName->setText(m_dayBack == 0 ? QStringLiteral("Today") : QStringLiteral("Yesterday"));
    } else {
        const QDate today = QDateTime::fromMSecsSinceEpoch(m_recorder->now()).date();
        m_dayName->setText(QLocale().toString(today.addDays(-m_dayBack), QStringLiteral("ddd d MMM")));
    }
    if (m_bars) {
        m_bars7Button->setChecked(m_barDays == 7);
        m_bars30Button->setChecked(m_barDays == 30);
    }
}

void historyPage::showSpan(int hours)
{
    // m_dayBack has to go back to -1 here, since a picked day takes precedence over the span.
    m_spanHours = hours;
    m_dayBack = -1;
    m_barDays = 0;
    m_stack->setCurrentWidget(m_chartHost);
    checkButtons();
    refresh();
}

void historyPage::showDay(int back)
{
    m_dayBack = qBound(0, back, pickedDays - 1);
    m_barDays = 0;
    m_stack->setCurrentWidget(m_chartHost);
    checkButtons();
    refresh();
}

// `days` must be above zero, because zero in m_barDays stands for the chart. The span and picked
// day are left as they were, so the earlier button goes on from that day.
void historyPage::showBoilerDays(int days)
{
    if (!m_bars)
        return;
    m_barDays = days;
    m_stack->setCurrentWidget(m_bars);
    checkButtons();
    refreshBars();
}

void historyPage::refreshBars()
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_counters->now()).date();
    m_bars->setDays(m_counters->counters().days(today, m_barDays), m_counters->counters().hasEnergy());
}

historyLines historyPage::linesBetween(const historyRing &ring, qint64 begin, qint64 end)
{
    const int from = ring.firstFrom(begin);
    // Asking from end + 1 keeps a sample stamped exactly `end` in the range.
    const int until = ring.firstFrom(end + 1);
    // A day of 1440 samples keeps every one. A week of 10080 gives a step of 6 and 1680 points:
    // the division rounds down, so the count can exceed mostPoints but stays below twice that.
    const int step = qMax(1, (until - from) / mostPoints);
    // Thinned points lie further apart, so the limit grows with the step: at 6 it is 3 + 5 = 8
    // minutes. Without this a longer step would turn ordinary spacing into gaps.
    const qint64 gap = gapMs + (step - 1) * minuteMs;
    const double nan = std::nan("");
    historyLines lines;
    qint64 previous = -1;
    for (int i = from; i < until; i += step) {
        const historySample s = ring.at(i);
        const double t = double(s.time);
        // While `previous` is -1 there is no sample to measure from, so missing time at the start
        // of the range adds no points. The NaN goes in at the new sample's time, just before its
        // real value, and so parts the old line from the new.
        if (previous >= 0 && s.time - previous > gap) {
            for (QVector<QPointF> *line : { &lines.flow, &lines.ret, &lines.air, &lines.pressure })
                line->append({ t, nan });
            // The bands drop to off a minute after the last sample and stay there.
            const double off = double(previous + minuteMs);
            lines.boiler.append({ off, historyLines::boilerBottom });
            lines.boiler.append({ t, historyLines::boilerBottom });
            lines.pump.append({ off, historyLines::pumpBottom });
            lines.pump.append({ t, historyLines::pumpBottom });
        }
        previous = s.time;
        // A sensor without a value is a gap in its own line only.
        lines.flow.append({ t, std::isfinite(s.flow) ? double(s.flow) : nan });
        lines.ret.append({ t, std::isfinite(s.ret) ? double(s.ret) : nan });
        lines.air.append({ t, std::isfinite(s.air) ? double(s.air) : nan });
        lines.pressure.append({ t, std::isfinite(s.pressure) ? double(s.pressure) : nan });
        lines.boiler.append({ t, s.boiler ? historyLines::boilerTop : historyLines::boilerBottom });
        lines.pump.append({ t, s.pump ? historyLines::pumpTop : historyLines::pumpBottom });
    }
    return lines;
}

// Searches the ring itself, not the thinned lines, so a tap on the week's chart can still read any
// recorded minute. The text carries the time tapped, not the sample's own.
QString historyPage::readingAt(qint64 time) const
{
    const QString when = QLocale().toString(QDateTime::fromMSecsSinceEpoch(time),
        m_clock24 ? QStringLiteral("ddd d MMM HH:mm") : QStringLiteral("ddd d MMM h:mmap"));
    const historyRing &ring = m_recorder->ring();
    int nearest = -1;
    for (int i = ring.firstFrom(time - readingReachMs); i < ring.size() && ring.at(i).time <= time + readingReachMs;
        ++i) {
        // With samples at 12:00 and 12:01, a tap at 12:00:40 takes 12:01, 20 seconds off against
        // 40. On a tie the earlier one stays.
        if (nearest < 0 || qAbs(ring.at(i).time - time) < qAbs(ring.at(nearest).time - time))
            nearest = i;
    }
    if (nearest < 0)
        return QStringLiteral("%1: no record").arg(when);
    const historySample s = ring.at(nearest);
    // One arg() call fills all the places in a single pass, so a % sign inside m_airName is not
    // taken for a place.
    return QStringLiteral("%1: Flow %2, Return %3, %4 %5, %6, boiler %7, pump %8")
        .arg(when, value(s.flow, 1, "C"), value(s.ret, 1, "C"), m_airName, value(s.air, 1, "C"),
            value(s.pressure, 2, "bar"), s.boiler ? QStringLiteral("on") : QStringLiteral("off"),
            s.pump ? QStringLiteral("on") : QStringLiteral("off"));
}

void historyPage::refresh()
{
    if (m_barDays > 0) {
        refreshBars();
        return;
    }
    // Null until the page is first shown, and for good if the module did not load; the bars above
    // work without it.
    if (!m_chart)
        return;
    // The axis ends at now, whatever the last sample: a controller just
    // started shows the hours it was off as what they are.
    const qint64 now = m_recorder->now();
    if (m_dayBack < 0) {
        m_end = now;
        m_begin = now - qint64(m_spanHours) * hourMs;
    } else {
        const QDate day = QDateTime::fromMSecsSinceEpoch(now).date().addDays(-m_dayBack);
        m_begin = midnight(day);
        // A past day ends at the next date's midnight rather than 24 hours on, so a day when the
        // clocks change keeps its 23 or 25 hours.
        m_end = m_dayBack == 0 ? now : midnight(day.addDays(1));
    }
    historyLines lines = linesBetween(m_recorder->ring(), m_begin, m_end);
    lines.airName = m_airName;
    lines.dayAxisFormat = m_clock24 ? QStringLiteral("HH:mm") : QStringLiteral("h:mmap");
    // A picked day gets clock times even if the 7-day span was chosen before it, as m_spanHours
    // still holds 168 then.
    m_chart->plot(lines, m_begin, m_end, m_dayBack < 0 && m_spanHours != 24);
}
