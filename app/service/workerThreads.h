#ifndef WORKERTHREADS_H
#define WORKERTHREADS_H

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

class debugComponent;

// The threads of the assembled system, one per sampler and instrument: each
// unit is moved to its thread before the thread starts, its start() runs
// there, and at the end its stop() and its timers are ended there before the
// thread is joined.
class workerThreads
{
public:
    explicit workerThreads(debugComponent *log) : m_log(log) { }
    ~workerThreads();

    // Moves `worker` onto a new thread and runs its start() there.
    template <class Worker> void start(Worker *worker)
    {
        QThread *thread = add(worker);
        QObject::connect(thread, &QThread::started, worker, &Worker::start);
        thread->start(QThread::InheritPriority);
    }

    bool empty() const { return m_threads.empty(); }

    // Runs each unit's `stopSlot` (instruments), stops every unit's timers on
    // its own thread and ends the threads, last started first, all within
    // `deadline`. False when a thread did not end: its units are then still in
    // use and must be left to the process exit.
    template <class Unit> bool stop(const QList<QObject *> &units, void (Unit::*stopSlot)(), QDeadlineTimer deadline)
    {
        // Before the start the units still live on this thread (and some may
        // be gone already): there is nothing to stop.
        if (m_threads.empty())
            return true;
        for (QObject *unit : units) {
            if (auto *stoppable = qobject_cast<Unit *>(unit))
                QMetaObject::invokeMethod(stoppable, stopSlot, Qt::QueuedConnection);
        }
        return join(units, deadline);
    }

    // Whatever a thread that did not stop still uses stays reachable until the
    // process ends: neither freed under it nor reported as lost.
    static void keepUntilExit(QObject *object);

private:
    QThread *add(QObject *worker);
    bool join(const QList<QObject *> &units, QDeadlineTimer deadline);

    debugComponent *m_log;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

#endif
