#ifndef SERVICEPAGE_H
#define SERVICEPAGE_H

#include <QTabWidget>

// One tab per instrument service panel, in the order the instruments were added.
// The panels refresh themselves; the page has nothing of its own to update.
class servicePage : public QTabWidget
{
    Q_OBJECT
public:
    explicit servicePage(QTabWidget *parent = nullptr);
};

#endif
