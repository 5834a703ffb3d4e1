/*
 * Builds the system from an XML configuration and runs its samplers and instruments, each on a
 * thread of its own. configureSystem() creates and connects the units on the calling thread;
 * start() then moves each to a new thread, whose started signal calls the unit's start().
 * Instrument results reach the store by signal, while interfaces stay in a list that instruments
 * get a pointer to. stopThreads() ends the threads, also on destruction, and relies on two lists
 * that pair each thread with its worker.
 */
#include "eventLoop.h"

#include <QDomDocument>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include "datastore.h"
#include "debugComponent.h"
#include "instrument.h"
#include "interface.h"
#include "mainWindow.h"
#include "nativeTransferInstrument.h"
#include "sampler.h"
#include "serialInterface.h"
#include "tcpInterface.h"
#include "xmlConfig.h"

eventLoop::eventLoop(datastore *dStore, debugComponent *dbg, mainWindow *gui, timer *water, timer *heat,
                     QObject *parent)
    : QObject(parent),
      m_waterTimer(water),
      m_heatTimer(heat),
      store(dStore),
      m_gui(gui),
      m_debug(dbg),
      instrumentDebug(new debugComponent()),
      samplerDebug(new debugComponent())
{
    instrumentDebug->configure(QStringLiteral("Instruments"), 0, -1);
    samplerDebug->configure(QStringLiteral("Samplers"), 0, -1);
    m_debug->addChild(samplerDebug);
    m_debug->addChild(instrumentDebug);
}

eventLoop::~eventLoop()
{
    stopThreads();
}

bool eventLoop::configureSystem(QString filename)
{
    m_debug->log(QStringLiteral("Loading configuration..."));
    // The default name is relative, so it is looked up in the process's working directory.
    if (filename.isEmpty()) {
        filename = QStringLiteral("config.xml");
        m_debug->log(QStringLiteral("No configuration file provided."));
    }
    m_debug->log(QStringLiteral("Trying %1...").arg(filename));

    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_debug->log(QStringLiteral("Could not open file."));
        return false;
    }

    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(file.readAll(), true, &error, &line, &column)) {
        m_debug->log(QStringLiteral("Parse error at line %1, column %2: %3").arg(line).arg(column).arg(error));
        return false;
    }
    file.close();

    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("telemetrydevice")) {
        m_debug->log(QStringLiteral("This is not a telemetry device configuration file."));
        return false;
    }

    // Units are created in document order. An unknown tag or type is passed over without making
    // the load fail; false is returned only for a file that cannot be opened or parsed, or that
    // has the wrong root element.
    for (const QDomElement &element : xmlConfig::children(root)) {
        const QString kind = xmlConfig::tag(element);
        if (kind == QLatin1String("interface"))
            addInterface(element);
        else if (kind == QLatin1String("sampler"))
            addSampler(element);
        else if (kind == QLatin1String("instrument")) {
            // Lower-cased before the comparison, so "NativeTransfer" in the file matches
            // "nativetransfer".
            instrument *created = createInstrument(element.attribute(QStringLiteral("type")).toLower());
            if (created)
                addInstrument(element, created);
        }
    }

    m_debug->log(QStringLiteral("Loaded configuration file."));
    return true;
}

interface *eventLoop::createInterface(const QString &type)
{
    if (type == QLatin1String("serial"))
        return new serialInterface();
    if (type == QLatin1String("tcp"))
        return new tcpInterface();
    return nullptr;
}

sampler *eventLoop::createSampler(const QString &type)
{
    Q_UNUSED(type)
    return nullptr;
}

instrument *eventLoop::createInstrument(const QString &type)
{
    // The instrument gets the address of the list, not a copy, so the list has to stay in place
    // for as long as the instrument uses it.
    if (type == QLatin1String("nativetransfer"))
        return new nativeTransferInstrument(store, &ifaceList);
    return nullptr;
}

void eventLoop::addInterface(const QDomElement &element)
{
    interface *created = createInterface(element.attribute(QStringLiteral("type")).toLower());
    if (!created)
        return;
    ifaceList.append(created);
    created->configure(element);
}

void eventLoop::addSampler(const QDomElement &element)
{
    // Sampler types are compared exactly: they are written in lower case.
    sampler *created = createSampler(element.attribute(QStringLiteral("type")));
    if (!created)
        return;
    dataSampler.append(created);
    created->configure(element);
    samplerDebug->addChild(created->debug);
}

void eventLoop::addInstrument(QDomElement element, instrument *newInst)
{
    inst.append(newInst);
    newInst->configure(element);
    instrumentDebug->addChild(newInst->debug);
    // Connected before any thread starts, so no result is missed. The unit changes threads later,
    // which is fine: an automatic connection decides at each emission whether to call directly or
    // to queue the call to the store's thread.
    connect(newInst, &instrument::resultAvailable, store, qOverload<const QString &, const QVariant &>(&datastore::store));
    if (newInst->control)
        m_gui->addServiceGui(newInst->control, newInst->name);
}

// The worker must have no parent and must still belong to the calling thread, or Qt refuses to
// move it. Both lists are appended together, so that one index names a thread and its worker in
// stopThreads().
template <class Worker> void eventLoop::startOnThread(Worker *worker, const QString &message, int index)
{
    m_debug->log(message.arg(index));
    auto *thread = new QThread();
    workerThread.append(thread);
    threadWorker.append(worker);
    worker->moveToThread(thread);
    // The cast gives null for a sampler, so only instruments are prepared, and that happens before
    // their thread runs.
    if (auto *unit = qobject_cast<instrument *>(worker))
        unit->prepareStart(thread);
    // The worker already belongs to the new thread, so start() runs there, and timers and sockets
    // it creates get the right thread. It runs before the thread's event loop begins handling
    // posted calls.
    connect(thread, &QThread::started, worker, &Worker::start);
    thread->start(QThread::InheritPriority);
}

// Samplers are launched first, but their start() methods run on their own threads and may not have
// finished when the instruments are launched.
void eventLoop::start()
{
    m_debug->log(QStringLiteral("Starting system"));
    for (int i = 0; i < dataSampler.size(); ++i)
        startOnThread(dataSampler.at(i), QStringLiteral("Starting data sampler %1"), i);
    for (int i = 0; i < inst.size(); ++i)
        startOnThread(inst.at(i), QStringLiteral("Starting instrument %1"), i);
}

void eventLoop::stopThreads()
{
    // Each instrument's stop() runs on its own thread before that thread ends
    // its loop; a thread that does not end in time is left to the process exit.
    for (int i = 0; i < workerThread.size(); ++i) {
        QObject *worker = threadWorker.at(i);
        QThread *thread = workerThread.at(i);
        if (auto *unit = qobject_cast<instrument *>(worker))
            QMetaObject::invokeMethod(unit, &instrument::stop, Qt::QueuedConnection);
        // Posted through the worker instead of called directly, so that it queues behind stop() on
        // the same thread. It also cannot be lost when the thread has only just been launched,
        // since it waits until the event loop runs.
        QMetaObject::invokeMethod(worker, [thread]() { thread->quit(); }, Qt::QueuedConnection);
    }
    // Waiting begins only after all threads have been asked to end, so they shut down side by
    // side. The timeout applies to each thread in turn, so several stuck threads add up.
    for (int i = workerThread.size() - 1; i >= 0; --i) {
        // The number counts samplers and instruments together: with two samplers, worker thread 3
        // is the one started as instrument 1.
        if (!workerThread.at(i)->wait(threadStopTimeoutMs))
            m_debug->log(QStringLiteral("Worker thread %1 did not stop in time").arg(i));
    }
    // Emptying both lists makes a repeated call, such as the destructor's after an earlier stop,
    // do nothing.
    workerThread.clear();
    threadWorker.clear();
}
