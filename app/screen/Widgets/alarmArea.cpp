/*
 * Paints the strip that sums up the standing alarms and decides its colour. showAlarms takes each
 * new list, sorts it, forgets the seen marks of alarms that have gone, then sets visibility and
 * text; markSeen adds the current serials. Both end in a repaint, where alarmed() is worked out
 * afresh from the list and the seen set.
 */
#include "alarmArea.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSizePolicy>

#include <algorithm>

#include "alarmTexts.h"
#include "touchScreen.h"

namespace
{

const QColor alarmColour(200, 0, 0);
const QColor noticeColour(60, 60, 60);

alarmTexts::entry said(const alarmRegistry::standing &alarm)
{
    return alarmTexts::describe(alarm.name, alarm.text, alarm.place);
}

} // namespace

alarmArea::alarmArea(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("alarmArea"));
    setFixedHeight(touchScreen::minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Its place stays when there is nothing to show, so nothing else moves.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setVisible(false);
}

QSize alarmArea::sizeHint() const
{
    return QSize(200, touchScreen::minimumHeight);
}

void alarmArea::showAlarms(const QList<alarmRegistry::standing> &alarms)
{
    m_alarms = alarms;
    // The most serious first: what holds the heating off before what informs.
    std::stable_sort(
        m_alarms.begin(), m_alarms.end(), [](const alarmRegistry::standing &a, const alarmRegistry::standing &b) {
            // True only when a stops the heating and b does not, so two alarms of the same weight
            // compare false both ways and the stable sort keeps their incoming order.
            return said(a).stopsHeating && !said(b).stopsHeating;
        });
    // A notice that went and came back is news again.
    QSet<quint64> still;
    for (const alarmRegistry::standing &alarm : m_alarms) {
        // Only serials still standing are carried over, so the set cannot outgrow the list: seen
        // {4, 7} with 7 and 9 standing leaves {7}.
        if (m_seen.contains(alarm.serial))
            still.insert(alarm.serial);
    }
    m_seen = still;
    setVisible(!m_alarms.isEmpty());
    setText(summary());
    update();
}

void alarmArea::markSeen()
{
    for (const alarmRegistry::standing &alarm : m_alarms)
        m_seen.insert(alarm.serial);
    update();
}

bool alarmArea::alarmed() const
{
    return std::any_of(m_alarms.cbegin(), m_alarms.cend(), [this](const alarmRegistry::standing &alarm) {
        // One alarm that stops the heating keeps the strip red even after markSeen; an empty list
        // gives false.
        return said(alarm).stopsHeating || !m_seen.contains(alarm.serial);
    });
}

QString alarmArea::summary() const
{
    if (m_alarms.isEmpty())
        return QString();
    QString line = said(m_alarms.first()).text;
    // Three alarms read as the first one's text plus " (and 2 more)".
    if (m_alarms.size() > 1)
        line += QStringLiteral(" (and %1 more)").arg(m_alarms.size() - 1);
    return line;
}

void alarmArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), alarmed() ? alarmColour : noticeColour);
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 60));
    painter.setPen(Qt::white);
    const QString hint = QStringLiteral("Tap for details");
    const QFontMetrics metrics(font());
    const int margin = 8;
    const QRect hintRect = rect().adjusted(margin, 0, -margin, 0);
    painter.drawText(hintRect, Qt::AlignRight | Qt::AlignVCenter, hint);
    // The hint's width and one margin come off the right, so a long summary is elided before it
    // reaches the hint.
    const QRect textRect = hintRect.adjusted(0, 0, -(metrics.horizontalAdvance(hint) + margin), 0);
    painter.drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
}
