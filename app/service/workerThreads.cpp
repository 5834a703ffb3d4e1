/*
 * Gives units threads of their own and ends those threads within one shared deadline. add()
 * creates a thread and moves the worker onto it; join() posts a last job to the units, then waits
 * for the threads from the back of the list.
 */
#include "workerThreads.h"

#include <QTimer>

#include "debugComponent.h"
#include "instrument.h"

workerThreads::~workerThreads() = default;

void workerThreads::keepUntilExit(QObject *object)
{
    static std::vector<QObject *> adrift;
    adrift.push_back(object);
}

QThread *workerThreads::add(QObject *worker)
{
    m_threads.push_back(std::make_unique<QThread>());
    QThread *thread = m_threads.back().get();
    worker->moveToThread(thread);
    if (auto *unit = qobject_cast<instrument *>(worker))
        unit->prepareStart(thread);
    return thread;
}

bool workerThreads::join(const QList<QObject *> &units, QDeadlineTimer deadline)
{
    // A unit's timers are stopped on the thread that runs them: destroyed after
    // that thread has finished, they have nothing left to stop from elsewhere.
    for (QObject *unit : units) {
        QThread *thread = unit->thread();
        // Queued behind a stop slot posted earlier to the same unit, so that slot runs before the
        // event loop is told to quit.
        QMetaObject::invokeMethod(
            unit,
            [unit, thread]() {
                for (QTimer *running : unit->findChildren<QTimer *>())
                    running->stop();
                thread->quit();
            },
            Qt::QueuedConnection);
    }
    bool allEnded = true;
    for (int i = static_cast<int>(m_threads.size()) - 1; i >= 0; --i) {
        if (!m_threads.at(i)->wait(deadline)) {
            m_log->log(QStringLiteral("Worker thread %1 did not stop in time").arg(i), -1, debugMessage::warning);
            // Destroying a QThread that still runs aborts the process, so ownership is given up
            // before clear() can delete it.
            keepUntilExit(m_threads.at(i).release());
            allEnded = false;
        }
    }
    m_threads.clear();
    return allEnded;
}
