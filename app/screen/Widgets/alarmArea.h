#ifndef ALARMAREA_H
#define ALARMAREA_H

#include <QAbstractButton>
#include <QList>
#include <QSet>
#include <QString>

#include "alarmRegistry.h"

// The Control page's own strip for the standing alarms, between the lamps and
// the boxes so that it covers neither. It names the most serious alarm and how
// many more there are; a tap asks for the full list. Red while any alarm holds
// heating or hot water off, or one that only informs has not yet been seen;
// a notice in grey once the only ones left inform and have been seen.
class alarmArea : public QAbstractButton
{
    Q_OBJECT
public:
    explicit alarmArea(QWidget *parent = nullptr);

    void showAlarms(const QList<alarmRegistry::standing> &alarms);
    // The householder has read the list: the alarms that only inform become notices.
    void markSeen();

    // True while the strip takes the alarm colour.
    bool alarmed() const;
    QList<alarmRegistry::standing> alarms() const { return m_alarms; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString summary() const;

    QList<alarmRegistry::standing> m_alarms;
    // The serials of the alarms the householder has seen listed.
    QSet<quint64> m_seen;
};

#endif
