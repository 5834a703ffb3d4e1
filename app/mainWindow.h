/*
 * Holds the window's tabs and Service page, plus borrowed pointers to the store and both timers,
 * which it declares no destructor to delete.
 */
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QString>

class datastore;
class servicePage;
class timer;
class QTabWidget;

// The application's only top-level window.
class mainWindow : public QMainWindow
{
    Q_OBJECT
public:
    mainWindow(datastore *dStore, timer *water, timer *heat, QMainWindow *parent = nullptr);

    void addServiceGui(QWidget *gui, QString name);

private:
    datastore *m_cds;
    timer *m_waterTimer;
    timer *m_heatTimer;
    QTabWidget *tabs;
    servicePage *service;
};

#endif
