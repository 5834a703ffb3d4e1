/*
 * Hooks a tab widget up to the datastore's change signal and ignores the values it brings.
 */
#include "servicePage.h"

#include "datastore.h"

servicePage::servicePage(datastore *dStore, QTabWidget *parent) : QTabWidget(parent), m_cds(dStore)
{
    connect(m_cds, &datastore::dataUpdated, this, &servicePage::updateData);
}

void servicePage::updateData(datastoreElementType data)
{
    Q_UNUSED(data)
}
