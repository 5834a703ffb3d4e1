#include "historyChartView.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

#include <type_traits>

using namespace QtCharts;

namespace
{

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
    chart->addSeries(area);
    return upper;
}

// The flat base of a band, under each of its points.
QVector<QPointF> baseOf(const QVector<QPointF> &upper, double bottom)
{
    QVector<QPointF> base;
    base.reserve(upper.size());
    for (const QPointF &p : upper)
        base.append({ p.x(), bottom });
    return base;
}

} // namespace

// A view made without a chart makes one of its own, which setChart() would
// release without deleting: the view gets its chart at construction.
historyChartView::historyChartView(QWidget *parent) : QChartView(new QChart(), parent)
{
    QChart *chart = this->chart();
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
    auto *temperatureAxis = new QValueAxis();
    auto *pressureAxis = new QValueAxis();
    // Six ticks put the temperature lines on round 20 C steps.
    temperatureAxis->setRange(historyLines::boilerBottom, 90.0);
    temperatureAxis->setTickCount(6);
    temperatureAxis->setLabelFormat(QStringLiteral("%.0f C"));
    pressureAxis->setRange(0.0, 3.0);
    pressureAxis->setTickCount(6);
    pressureAxis->setLabelFormat(QStringLiteral("%.1f bar"));
    for (QAbstractAxis *axis : { static_cast<QAbstractAxis *>(m_timeAxis),
             static_cast<QAbstractAxis *>(temperatureAxis), static_cast<QAbstractAxis *>(pressureAxis) }) {
        axis->setLabelsColor(Qt::white);
        axis->setGridLineColor(QColor(90, 90, 90));
    }
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(temperatureAxis, Qt::AlignLeft);
    chart->addAxis(pressureAxis, Qt::AlignRight);
    const QList<QAbstractSeries *> all = chart->series();
    for (QAbstractSeries *s : all) {
        s->attachAxis(m_timeAxis);
        s->attachAxis(s == m_pressure ? pressureAxis : temperatureAxis);
    }

    setObjectName(QStringLiteral("historyChart"));
    setRenderHint(QPainter::Antialiasing, false);
}

void historyChartView::plot(const historyLines &lines, qint64 begin, qint64 end, bool week)
{
    m_flow->replace(lines.flow);
    m_return->replace(lines.ret);
    m_air->replace(lines.air);
    m_pressure->replace(lines.pressure);
    m_boiler->replace(lines.boiler);
    m_boilerBase->replace(baseOf(lines.boiler, historyLines::boilerBottom));
    m_pump->replace(lines.pump);
    m_pumpBase->replace(baseOf(lines.pump, historyLines::pumpBottom));
    m_timeAxis->setFormat(week ? QStringLiteral("ddd") : QStringLiteral("hh:mm"));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
}

extern "C" Q_DECL_EXPORT historyChart *hestavarCreateHistoryChart(QWidget *parent)
{
    return new historyChartView(parent);
}

// The program calls the entry point through this type.
static_assert(std::is_same_v<decltype(&hestavarCreateHistoryChart), historyChartFactory>);
