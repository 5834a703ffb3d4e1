/*
 * Turns repeated set() calls into one entry and one exit report, so a protection can call it at
 * every cycle. The log gets just those two, while the alarm text also follows a changed detail.
 */
#include "protectionFlag.h"

#include "alarmRegistry.h"
#include "debugComponent.h"

protectionFlag::protectionFlag(debugComponent *debug, alarmRegistry *alarms, const QString &alarmName,
    const QString &entryLine, const QString &exitLine)
    : m_debug(debug),
      m_alarms(alarms),
      m_alarmName(alarmName),
      m_entryLine(entryLine),
      m_exitLine(exitLine),
      m_active(false)
{
}

void protectionFlag::set(bool active, const QString &detail)
{
    if (active == m_active && (!active || detail == m_detail))
        return;
    const QString text = detail.isEmpty() ? m_entryLine : m_entryLine + QStringLiteral(": ") + detail;
    if (active && !m_active)
        m_debug->log(text, 0);
    else if (!active)
        m_debug->log(m_exitLine, 0);
    m_active = active;
    m_detail = active ? detail : QString();
    // Without an alarm name m_alarms is not touched, so it may be null.
    if (m_alarmName.isEmpty())
        return;
    if (active)
        m_alarms->raise(m_alarmName, text);
    else
        m_alarms->clear(m_alarmName);
}
