#ifndef HISTORYRECORDER_H
#define HISTORYRECORDER_H

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "historyRing.h"

class datastore;
class debugComponent;
class QTimer;

// Takes a sample of the plant from the store once a minute into a seven-day
// ring, saves it to the state directory every ten minutes and at stop, and
// takes the saved ring back at start, so a restart leaves no hole in the history.
class historyRecorder : public QObject
{
    Q_OBJECT
public:
    using clockFunction = std::function<qint64()>;

    // `path` defaults to "history.bin" in the state directory; `clock` gives ms
    // since the epoch.
    historyRecorder(
        datastore *store, QString path = QString(), QObject *parent = nullptr, clockFunction clock = nullptr);
    ~historyRecorder() override;

    debugComponent *debug() const { return m_debug.get(); }
    const historyRing &ring() const { return m_ring; }
    qint64 now() const { return m_clock(); }

    void restore();
    void start();

public Q_SLOTS:
    void sample();
    bool save();

Q_SIGNALS:
    void sampled();

private:
    datastore *m_store;
    QString m_path;
    clockFunction m_clock;
    std::unique_ptr<debugComponent> m_debug;
    historyRing m_ring;
    QTimer *m_sampleTimer;
    QTimer *m_saveTimer;
};

#endif
