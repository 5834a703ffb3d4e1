#ifndef SERVICEPAGE_H
#define SERVICEPAGE_H

#include <QTabWidget>

#include "datastoreElementType.h"

class datastore;

// One tab per instrument service panel, in the order the instruments were added.
class servicePage : public QTabWidget
{
    Q_OBJECT
public:
    explicit servicePage(datastore *dStore, QTabWidget *parent = nullptr);

private Q_SLOTS:
    // Panels refresh themselves; the page has nothing of its own to update.
    void updateData(datastoreElementType data);

private:
    datastore *m_cds;
};

#endif
