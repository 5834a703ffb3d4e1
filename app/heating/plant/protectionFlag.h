#ifndef PROTECTIONFLAG_H
#define PROTECTIONFLAG_H

#include <QString>

class alarmRegistry;
class debugComponent;

// Whether one protection is in force. Every change is logged at level 0 and,
// when the protection has an alarm, raises or clears it, so entry and exit are
// told the same way for all of them.
class protectionFlag
{
public:
    // An empty `alarmName` means the state is logged but raises no alarm.
    protectionFlag(debugComponent *debug, alarmRegistry *alarms, const QString &alarmName, const QString &entryLine,
        const QString &exitLine);

    // Enters or leaves the state; `detail` follows the entry line and the
    // alarm text, and a new detail while active replaces the alarm's text.
    void set(bool active, const QString &detail = QString());
    bool isActive() const { return m_active; }

private:
    debugComponent *m_debug;
    alarmRegistry *m_alarms;
    QString m_alarmName;
    QString m_entryLine;
    QString m_exitLine;
    QString m_detail;
    bool m_active;
};

#endif
