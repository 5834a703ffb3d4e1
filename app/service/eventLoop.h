#ifndef EVENTLOOP_H
#define EVENTLOOP_H

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "scheduleOptions.h"
#include "workerThreads.h"

class datastore;
class debugComponent;
class instrument;
class interface;
class mainWindow;
class network;
class sampler;
class timer;
class QThread;

// The system assembler: reads config.xml, creates what it names, wires it to the
// store, the log tree and the main window, and starts each unit on its own thread.
class eventLoop : public QObject
{
    Q_OBJECT
public:
    eventLoop(
        datastore *dStore, debugComponent *dbg, mainWindow *gui, timer *water, timer *heat, QObject *parent = nullptr);
    ~eventLoop() override;

    bool configureSystem(QString filename);
    // Reads the configuration as for a start but creates nothing that acts:
    // no log server, log client, RPC query or screen dimmer (the check).
    void setCheckOnly(bool on) { m_checkOnly = on; }
    void addInstrument(QDomElement element, instrument *newInst);
    void start();

    // A stop request (SIGTERM, SIGINT): the first lets every boiler logic
    // switch the boiler off and run the pump's overrun, the second cuts the
    // overrun short. readyToStop() follows when no pump needs to run.
    void requestStop();
    // After stopThreads(): non-zero when a boiler's card never confirmed its stop.
    int exitCode() const;

    // Orderly stop: quits and joins every worker thread, last started first,
    // all within one shared deadline.
    void stopThreads();

    // The orderly stop for an exit that bypasses the event loop (a display
    // plugin calling exit()): this thread waits while every boiler logic runs
    // its overrun on its own thread, then the workers stop.
    void stopOutsideEventLoop();

    QList<instrument *> instruments() const { return inst; }
    QList<interface *> interfaces() const { return ifaceList; }
    QList<sampler *> samplers() const { return dataSampler; }
    // The `history` element (the History tab's names); null when config.xml has none.
    QDomElement historyElement() const { return m_history; }
    network *networkWorker() const { return netCtrl.get(); }
    // What the programmes do while the clock is not set, as config.xml says.
    unsyncedMode unsynced() const { return m_unsynced; }

Q_SIGNALS:
    void readyToStop();

private:
    // Every key a logic reads must be published by a configured instrument.
    void checkReadKeys() const;
    void overrunFinished();
    // Emits readyToStop(), once.
    void letStop();

    // The classes the configuration can name; null for a type that matches none.
    interface *createInterface(const QString &type);
    sampler *createSampler(const QString &type);
    instrument *createInstrument(const QString &type);
    void addInterface(const QDomElement &element);
    void addSampler(const QDomElement &element);
    // Remote diagnostics; none exists unless config.xml names it.
    void addLogServer(const QDomElement &element);
    void addLogClient(const QDomElement &element);
    void addRpcQuery(const QDomElement &element);
    // The touch screen's backlight; always bright unless config.xml says otherwise.
    void addScreen(const QDomElement &element);
    void addSchedule(const QDomElement &element);

    static const unsigned long threadStopTimeoutMs = 3000;
    // The open Service tab locks again after this long without a touch.
    static constexpr int defaultServiceLockMs = 5 * 60 * 1000;
    static constexpr int minimumRpcRetryDelayMs = 1000;

    timer *m_waterTimer;
    timer *m_heatTimer;
    std::unique_ptr<network> netCtrl;
    QList<instrument *> inst;
    QList<interface *> ifaceList;
    workerThreads threads;
    // What the configuration created is the assembler's; instruments handed to
    // addInstrument by the caller (the two timers) stay the caller's.
    std::vector<std::unique_ptr<instrument>> ownedInstruments;
    std::vector<std::unique_ptr<sampler>> ownedSamplers;
    std::vector<std::unique_ptr<interface>> ownedInterfaces;
    // A worker thread that did not stop still runs its units: they are left to the process exit.
    bool unitsAdrift = false;
    datastore *store;
    mainWindow *m_gui;
    QList<sampler *> dataSampler;
    debugComponent *m_debug;
    const std::unique_ptr<debugComponent> instrumentDebug;
    const std::unique_ptr<debugComponent> samplerDebug;
    bool m_checkOnly = false;
    QDomElement m_history;
    unsyncedMode m_unsynced = unsyncedMode::on;
    int m_stopRequests = 0;
    int m_overrunsPending = 0;
    bool m_letStop = false;
};

#endif
