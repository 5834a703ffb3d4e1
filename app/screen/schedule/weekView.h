#ifndef WEEKVIEW_H
#define WEEKVIEW_H

#include <QList>
#include <QPair>
#include <QWidget>

#include "timePeriod.h"

// The week of one programme at a glance: a row per day on a 24-hour scale, each
// period a bar. Where periods overlap the bar is drawn in the overlap colour and
// where one ends as the next begins a mark shows the seam, so a doubled period
// is seen even though the service simply stays on.
class weekView : public QWidget
{
    Q_OBJECT
public:
    static const QColor barColour;
    static const QColor overlapColour;
    static const QColor seamColour;

    explicit weekView(QWidget *parent = nullptr);

    void setProgramme(const QList<timePeriod> &programme);
    // The period drawn outlined; -1 for none.
    void setSelected(int index);

    // Spans [from, to) of `weekday` covered by more than one period.
    static QList<QPair<int, int>> overlaps(const QList<timePeriod> &programme, int weekday);
    // Minutes of `weekday` at which one period ends and another starts.
    static QList<int> seams(const QList<timePeriod> &programme, int weekday);

    // Where minute `minute` of `weekday` is drawn.
    QPoint pointOf(int weekday, int minute) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect dayRow(int weekday) const;
    int xOf(int minute) const;

    QList<timePeriod> m_programme;
    int m_selected = -1;
};

#endif
