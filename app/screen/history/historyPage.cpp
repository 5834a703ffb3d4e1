#include "historyPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "boilerBars.h"
#include "boilerCounterRecorder.h"
#include "debugComponent.h"
#include "historyChart.h"
#include "historyRecorder.h"
#include "moduleLoader.h"
#include "touchScreen.h"

namespace
{

QPushButton *spanButton(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setCheckable(true);
    b->setMinimumHeight(touchScreen::minimumHeight);
    b->setMinimumWidth(2 * touchScreen::minimumHeight);
    return b;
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
      m_dayButton(spanButton(QStringLiteral("24 hours"))),
      m_weekButton(spanButton(QStringLiteral("7 days"))),
      m_bars7Button(nullptr),
      m_bars30Button(nullptr),
      m_spanHours(24),
      m_barDays(0),
      m_buildTried(false),
      m_chart(nullptr)
{
    m_dayButton->setObjectName(QStringLiteral("historyDay"));
    m_weekButton->setObjectName(QStringLiteral("historyWeek"));
    m_dayButton->setChecked(true);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(m_dayButton);
    buttons->addWidget(m_weekButton);
    buttons->addStretch();
    auto *chartLayout = new QVBoxLayout(m_chartHost);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_chartHost);
    if (m_counters) {
        m_bars7Button = spanButton(QStringLiteral("Boiler 7 days"));
        m_bars30Button = spanButton(QStringLiteral("Boiler 30 days"));
        m_bars7Button->setObjectName(QStringLiteral("historyBoiler7"));
        m_bars30Button->setObjectName(QStringLiteral("historyBoiler30"));
        buttons->addWidget(m_bars7Button);
        buttons->addWidget(m_bars30Button);
        m_bars = new boilerBars();
        m_stack->addWidget(m_bars);
        connect(m_bars7Button, &QPushButton::clicked, this, [this]() { showBoilerDays(7); });
        connect(m_bars30Button, &QPushButton::clicked, this, [this]() { showBoilerDays(30); });
        connect(m_counters, &boilerCounterRecorder::changed, this, [this]() {
            if (isVisible() && m_barDays > 0)
                refreshBars();
        });
    }
    m_layout->addLayout(buttons);
    m_layout->addWidget(m_stack, 1);
    m_layout->setContentsMargins(2, 2, 2, 2);
    connect(m_dayButton, &QPushButton::clicked, this, [this]() { showSpan(24); });
    connect(m_weekButton, &QPushButton::clicked, this, [this]() { showSpan(7 * 24); });
    connect(m_recorder, &historyRecorder::sampled, this, [this]() {
        if (isVisible())
            refresh();
    });
}

void historyPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_buildTried)
        buildChart();
    refresh();
}

void historyPage::buildChart()
{
    m_buildTried = true;
    QString error;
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
}

void historyPage::checkButtons()
{
    m_dayButton->setChecked(m_barDays == 0 && m_spanHours == 24);
    m_weekButton->setChecked(m_barDays == 0 && m_spanHours != 24);
    if (m_bars) {
        m_bars7Button->setChecked(m_barDays == 7);
        m_bars30Button->setChecked(m_barDays == 30);
    }
}

void historyPage::showSpan(int hours)
{
    m_spanHours = hours;
    m_barDays = 0;
    m_stack->setCurrentWidget(m_chartHost);
    checkButtons();
    refresh();
}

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

void historyPage::refresh()
{
    if (m_barDays > 0) {
        refreshBars();
        return;
    }
    if (!m_chart)
        return;
    const historyRing &ring = m_recorder->ring();
    const qint64 end = ring.size() > 0 ? ring.at(ring.size() - 1).time : QDateTime::currentMSecsSinceEpoch();
    const qint64 begin = end - qint64(m_spanHours) * 3600 * 1000;
    // Seven days of minutes would be ten thousand points a line: one point per
    // few minutes is what 800 pixels can show.
    const int from = ring.firstFrom(begin);
    const int step = qMax(1, (ring.size() - from) / 1500);
    historyLines lines;
    for (int i = from; i < ring.size(); i += step) {
        const historySample &s = ring.at(i);
        const double t = double(s.time);
        if (std::isfinite(s.flow))
            lines.flow.append({ t, s.flow });
        if (std::isfinite(s.ret))
            lines.ret.append({ t, s.ret });
        if (std::isfinite(s.air))
            lines.air.append({ t, s.air });
        if (std::isfinite(s.pressure))
            lines.pressure.append({ t, s.pressure });
        lines.boiler.append({ t, s.boiler ? historyLines::boilerTop : historyLines::boilerBottom });
        lines.pump.append({ t, s.pump ? historyLines::pumpTop : historyLines::pumpBottom });
    }
    m_chart->plot(lines, begin, end, m_spanHours != 24);
}
