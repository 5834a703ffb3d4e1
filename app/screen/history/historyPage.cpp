#include "historyPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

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

historyPage::historyPage(historyRecorder *recorder, QWidget *parent)
    : QWidget(parent),
      m_recorder(recorder),
      m_layout(new QVBoxLayout(this)),
      m_dayButton(spanButton(QStringLiteral("24 hours"))),
      m_weekButton(spanButton(QStringLiteral("7 days"))),
      m_spanHours(24),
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
    m_layout->addLayout(buttons);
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
        m_layout->addWidget(missing, 1);
        return;
    }
    m_chart = create(this);
    m_layout->addWidget(m_chart->widget(), 1);
}

void historyPage::showSpan(int hours)
{
    m_spanHours = hours;
    m_dayButton->setChecked(hours == 24);
    m_weekButton->setChecked(hours != 24);
    if (m_chart)
        refresh();
}

void historyPage::refresh()
{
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
