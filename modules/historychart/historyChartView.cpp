#include "historyChartView.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>

#include <cmath>
#include <type_traits>

using namespace QtCharts;

namespace
{

const double temperatureTop = 90.0;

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

// `points` cut at each NaN value.
QVector<QVector<QPointF>> piecesOf(const QVector<QPointF> &points)
{
    QVector<QVector<QPointF>> pieces(1);
    for (const QPointF &p : points) {
        if (std::isnan(p.y())) {
            if (!pieces.last().isEmpty())
                pieces.append(QVector<QPointF>());
            continue;
        }
        pieces.last().append(p);
    }
    return pieces;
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
    // A smaller face keeps the six names whole on one row.
    QFont legendFont = chart->legend()->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    chart->legend()->setFont(legendFont);

    m_timeAxis = new QDateTimeAxis();
    auto *temperatureAxis = new QValueAxis();
    auto *pressureAxis = new QValueAxis();
    m_temperatureAxis = temperatureAxis;
    // Six ticks put the temperature lines on round 20 C steps.
    temperatureAxis->setRange(historyLines::boilerBottom, temperatureTop);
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

    // Six entries share one row of the legend beside nothing else at 800 px:
    // the names stay short and the units go on the axes.
    addLine(&m_flow, QStringLiteral("Flow"), historyColours::flow(), temperatureAxis);
    addLine(&m_return, QStringLiteral("Return"), historyColours::ret(), temperatureAxis);
    addLine(&m_air, QStringLiteral("Boiler room air"), historyColours::air(), temperatureAxis);
    addLine(&m_pressure, QStringLiteral("Pressure"), historyColours::pressure(), pressureAxis);
    m_boiler = band(chart, QStringLiteral("Boiler"), historyColours::boiler(), &m_boilerBase);
    m_pump = band(chart, QStringLiteral("Pump"), historyColours::pump(), &m_pumpBase);
    for (QLineSeries *upper : { m_boiler, m_pump }) {
        auto *area = qobject_cast<QAbstractSeries *>(upper->parent());
        area->attachAxis(m_timeAxis);
        area->attachAxis(temperatureAxis);
    }
    // The tapped time, across the whole plot.
    m_marker = new QLineSeries();
    m_marker->setPen(QPen(Qt::white, 1, Qt::DashLine));
    chart->addSeries(m_marker);
    m_marker->attachAxis(m_timeAxis);
    m_marker->attachAxis(temperatureAxis);
    chart->legend()->markers(m_marker).value(0)->setVisible(false);

    setObjectName(QStringLiteral("historyChart"));
    setRenderHint(QPainter::Antialiasing, false);
}

void historyChartView::addLine(line *l, const QString &name, const QColor &colour, QAbstractAxis *valueAxis)
{
    auto *s = new QLineSeries();
    s->setName(name);
    s->setPen(QPen(colour, 2));
    chart()->addSeries(s);
    s->attachAxis(m_timeAxis);
    s->attachAxis(valueAxis);
    l->pieces.push_back(s);
    l->valueAxis = valueAxis;
}

void historyChartView::setPoints(line *l, const QVector<QPointF> &points)
{
    const QVector<QVector<QPointF>> pieces = piecesOf(points);
    QLineSeries *first = l->pieces.front();
    while (l->pieces.size() < size_t(pieces.size())) {
        auto *s = new QLineSeries();
        s->setPen(first->pen());
        chart()->addSeries(s);
        s->attachAxis(m_timeAxis);
        s->attachAxis(l->valueAxis);
        chart()->legend()->markers(s).value(0)->setVisible(false);
        l->pieces.push_back(s);
    }
    for (size_t i = 0; i < l->pieces.size(); ++i)
        l->pieces[i]->replace(i < size_t(pieces.size()) ? pieces.at(int(i)) : QVector<QPointF>());
}

void historyChartView::plot(const historyLines &lines, qint64 begin, qint64 end, bool week)
{
    setPoints(&m_flow, lines.flow);
    setPoints(&m_return, lines.ret);
    setPoints(&m_air, lines.air);
    setPoints(&m_pressure, lines.pressure);
    if (!lines.airName.isEmpty())
        m_air.pieces.front()->setName(lines.airName);
    m_boiler->replace(lines.boiler);
    m_boilerBase->replace(baseOf(lines.boiler, historyLines::boilerBottom));
    m_pump->replace(lines.pump);
    m_pumpBase->replace(baseOf(lines.pump, historyLines::pumpBottom));
    m_timeAxis->setFormat(week ? QStringLiteral("ddd") : lines.dayAxisFormat);
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
    m_marker->clear();
}

void historyChartView::mousePressEvent(QMouseEvent *event)
{
    QChartView::mousePressEvent(event);
    const QPointF inChart = chart()->mapFromScene(mapToScene(event->pos()));
    if (!chart()->plotArea().contains(inChart))
        return;
    const qint64 time = qint64(chart()->mapToValue(inChart, m_flow.pieces.front()).x());
    m_marker->replace(
        QVector<QPointF> { QPointF(double(time), historyLines::boilerBottom), QPointF(double(time), temperatureTop) });
    if (m_tapped)
        m_tapped(time);
}

extern "C" Q_DECL_EXPORT historyChart *hestavarCreateHistoryChart(QWidget *parent)
{
    return new historyChartView(parent);
}

// The program calls the entry point through this type.
static_assert(std::is_same_v<decltype(&hestavarCreateHistoryChart), historyChartFactory>);
