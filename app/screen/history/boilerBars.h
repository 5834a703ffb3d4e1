#ifndef BOILERBARS_H
#define BOILERBARS_H

#include <QVector>
#include <QWidget>

#include "boilerCounters.h"

// The boiler's burner hours as one bar a day, the day's starts above each
// bar, and the days' totals in a line over them.
class boilerBars : public QWidget
{
    Q_OBJECT
public:
    explicit boilerBars(QWidget *parent = nullptr);

    void setDays(const QVector<boilerDay> &days, bool withEnergy);
    // The totals line as shown.
    QString totals() const { return m_totals; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<boilerDay> m_days;
    QString m_totals;
};

#endif
