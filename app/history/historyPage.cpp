/*
 * Draws the recorder's samples as one chart: temperatures against the left axis, pressure against
 * the right, and the on-periods of boiler and pump as bands along the bottom. The chart is built
 * when the page is first shown, and m_view stays null until then. A show, a new sample while the
 * page is visible and a press of a span button all lead to refresh, which reads the ring afresh
 * and replaces the points of every series, so nothing drawn earlier is carried over.
 */
#include "historyPage.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

#include "historyRecorder.h"
#include "touchScreen.h"

using namespace QtCharts;

namespace
{

// The on-periods are bands below the temperatures, on the temperature axis,
// which starts at -10 for them: the boiler's from -10 to -6.5, the pump's from
// -6 to -2.5 (a band of no height is an off-period).
const double boilerBottom = -10.0;
const double boilerTop = -6.5;
const double pumpBottom = -6.0;
const double pumpTop = -2.5;

QPushButton *spanButton(const QString &text)
{
    // Made without a parent; the page takes the button over when the button row joins its layout.
    auto *b = new QPushButton(text);
    b->setCheckable(true);
    b->setMinimumHeight(touchScreen::minimumHeight);
    b->setMinimumWidth(2 * touchScreen::minimumHeight);
    return b;
}

QLineSeries *line(QChart *chart, const QString &name, const QColor &colour)
{
    auto *s = new QLineSeries();
    s->setName(name);
    s->setPen(QPen(colour, 2));
    chart->addSeries(s);
    return s;
}

// A filled band between `upper` (returned) and its base line.
QLineSeries *band(QChart *chart, const QString &name, const QColor &colour, QLineSeries **base)
{
    // An area series does not own its two lines: they are its children instead.
    auto *area = new QAreaSeries();
    auto *upper = new QLineSeries(area);
    *base = new QLineSeries(area);
    area->setUpperSeries(upper);
    area->setLowerSeries(*base);
    area->setName(name);
    area->setBrush(colour);
    area->setPen(QPen(colour, 1));
    // Only the area joins the chart, so its two lines get no legend entry and no axis of their
    // own.
    chart->addSeries(area);
    return upper;
}

} // namespace

// refresh reads from the recorder each time, so the recorder must outlive the page.
historyPage::historyPage(historyRecorder *recorder, QWidget *parent)
    : QWidget(parent),
      m_recorder(recorder),
      m_layout(new QVBoxLayout(this)),
      m_dayButton(spanButton(QStringLiteral("24 hours"))),
      m_weekButton(spanButton(QStringLiteral("7 days"))),
      m_spanHours(24),
      m_view(nullptr),
      m_timeAxis(nullptr),
      m_temperatureAxis(nullptr),
      m_pressureAxis(nullptr),
      m_flow(nullptr),
      m_return(nullptr),
      m_air(nullptr),
      m_pressure(nullptr),
      m_boiler(nullptr),
      m_boilerBase(nullptr),
      m_pump(nullptr),
      m_pumpBase(nullptr)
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
    // Samples that come while the page is hidden are not drawn; showEvent catches up.
    connect(m_recorder, &historyRecorder::sampled, this, [this]() {
        if (isVisible())
            refresh();
    });
}

void historyPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_view)
        buildChart();
    refresh();
}

// Runs once. m_view is set after the series and axes, so a non-null m_view tells refresh that all
// the pointers it uses are set.
void historyPage::buildChart()
{
    auto *chart = new QChart();
    chart->setBackgroundBrush(Qt::black);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setLabelColor(Qt::white);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Six entries share one row of the legend beside nothing else at 800 px:
    // the names stay short and the units go on the axes.
    m_flow = line(chart, QStringLiteral("Flow"), QColor(255, 90, 60));
    m_return = line(chart, QStringLiteral("Return"), QColor(255, 200, 60));
    m_air = line(chart, QStringLiteral("Air"), QColor(120, 200, 255));
    m_pressure = line(chart, QStringLiteral("Pressure"), QColor(120, 255, 120));
    m_boiler = band(chart, QStringLiteral("Boiler"), QColor(255, 60, 60), &m_boilerBase);
    m_pump = band(chart, QStringLiteral("Pump"), QColor(90, 140, 255), &m_pumpBase);

    m_timeAxis = new QDateTimeAxis();
    m_temperatureAxis = new QValueAxis();
    m_pressureAxis = new QValueAxis();
    // Six ticks put the temperature lines on round 20 C steps.
    m_temperatureAxis->setRange(boilerBottom, 90.0);
    m_temperatureAxis->setTickCount(6);
    m_temperatureAxis->setLabelFormat(QStringLiteral("%.0f C"));
    m_pressureAxis->setRange(0.0, 3.0);
    // Six ticks here as well, so the grid lines of both axes meet: 0.6 bar beside each 20 C step.
    m_pressureAxis->setTickCount(6);
    m_pressureAxis->setLabelFormat(QStringLiteral("%.1f bar"));
    for (QAbstractAxis *axis : { static_cast<QAbstractAxis *>(m_timeAxis),
             static_cast<QAbstractAxis *>(m_temperatureAxis), static_cast<QAbstractAxis *>(m_pressureAxis) }) {
        axis->setLabelsColor(Qt::white);
        axis->setGridLineColor(QColor(90, 90, 90));
    }
    // The axes must belong to the chart before a series can be attached to them.
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_temperatureAxis, Qt::AlignLeft);
    chart->addAxis(m_pressureAxis, Qt::AlignRight);
    const QList<QAbstractSeries *> all = chart->series();
    for (QAbstractSeries *s : all) {
        s->attachAxis(m_timeAxis);
        s->attachAxis(s == m_pressure ? m_pressureAxis : m_temperatureAxis);
    }

    // The view takes ownership of the chart, and the layout gives the view to the page.
    m_view = new QChartView(chart);
    m_view->setObjectName(QStringLiteral("historyChart"));
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_layout->addWidget(m_view, 1);
}

void historyPage::showSpan(int hours)
{
    m_spanHours = hours;
    // The click has already toggled the pressed button, so both are set outright: pressing the
    // checked one again leaves it checked.
    m_dayButton->setChecked(hours == 24);
    m_weekButton->setChecked(hours != 24);
    if (m_view)
        refresh();
}

void historyPage::refresh()
{
    if (!m_view)
        return;
    const historyRing &ring = m_recorder->ring();
    // The right edge is the newest sample, not the present, so the chart stands still when no
    // samples come. An empty ring uses the current time and draws no points.
    const qint64 end = ring.size() > 0 ? ring.at(ring.size() - 1).time : QDateTime::currentMSecsSinceEpoch();
    const qint64 begin = end - qint64(m_spanHours) * 3600 * 1000;
    // Seven days of minutes would be ten thousand points a line: one point per
    // few minutes is what 800 pixels can show.
    const int from = ring.firstFrom(begin);
    // Whole-number division: 1440 samples give 0, raised to 1 because a step of 0 would never end
    // the loop; 10080 give 6, so 1680 points. The samples between are skipped, not averaged.
    const int step = qMax(1, (ring.size() - from) / 1500);
    QVector<QPointF> flow, ret, air, pressure, boiler, boilerBase, pump, pumpBase;
    for (int i = from; i < ring.size(); i += step) {
        const historySample &s = ring.at(i);
        const double t = double(s.time);
        // A reading that is not finite is left out, and the line runs straight between its
        // neighbours.
        if (std::isfinite(s.flow))
            flow.append({ t, s.flow });
        if (std::isfinite(s.ret))
            ret.append({ t, s.ret });
        if (std::isfinite(s.air))
            air.append({ t, s.air });
        if (std::isfinite(s.pressure))
            pressure.append({ t, s.pressure });
        // The bands get a point for each drawn sample, off as well as on, so edge and base share
        // the same times. Off puts both at -10; on lifts the edge to -6.5.
        boiler.append({ t, s.boiler ? boilerTop : boilerBottom });
        boilerBase.append({ t, boilerBottom });
        pump.append({ t, s.pump ? pumpTop : pumpBottom });
        pumpBase.append({ t, pumpBottom });
    }
    m_flow->replace(flow);
    m_return->replace(ret);
    m_air->replace(air);
    m_pressure->replace(pressure);
    m_boiler->replace(boiler);
    m_boilerBase->replace(boilerBase);
    m_pump->replace(pump);
    m_pumpBase->replace(pumpBase);
    m_timeAxis->setFormat(m_spanHours == 24 ? QStringLiteral("hh:mm") : QStringLiteral("ddd"));
    // The whole span is shown even when the samples reach back less far; the left part then stays
    // empty.
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
}
