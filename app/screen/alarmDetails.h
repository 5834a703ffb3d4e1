#ifndef ALARMDETAILS_H
#define ALARMDETAILS_H

#include <QDialog>
#include <QList>

#include "alarmRegistry.h"

// Every standing alarm in full: what is wrong, what to do, and when it was
// raised. Opened by a tap on the Control page's alarm area; one tap closes it.
class alarmDetails : public QDialog
{
    Q_OBJECT
public:
    alarmDetails(const QList<alarmRegistry::standing> &alarms, const QString &timeFormat, QWidget *parent);

    // The text as shown, for reading it back.
    QString text() const;

private:
    QString m_text;
};

#endif
