/*
 * Builds a tab widget with a Service tab as its first page, and passes panels added later from
 * outside into that service page.
 */
#include "mainWindow.h"

#include <QTabWidget>

#include "servicePage.h"

mainWindow::mainWindow(datastore *dStore, timer *water, timer *heat, QMainWindow *parent)
    : QMainWindow(parent), m_cds(dStore), m_waterTimer(water), m_heatTimer(heat)
{
    tabs = new QTabWidget();
    service = new servicePage(m_cds);
    tabs->addTab(service, QStringLiteral("Service"));
    setCentralWidget(tabs);
}

void mainWindow::addServiceGui(QWidget *gui, QString name)
{
    service->addTab(gui, name);
}
