#ifndef HISTORYRECORDER_H
#define HISTORYRECORDER_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "historyRing.h"

class datastore;
class debugComponent;
class QTimer;

// Takes a sample of the plant from the store once a minute into a seven-day
// ring and takes it back at start, so a restart leaves no hole in the history
// but the minutes it was off. On the card the ring costs little: every ten
// minutes (and at stop) the new minutes are appended to a journal beside the
// ring's file, with one write and one flush; once a day the ring's file is
// rewritten whole and the journal emptied. A power cut loses at most the last
// ten minutes, as with the ring rewritten every ten minutes, at a hundredth
// of the writes.
class historyRecorder : public QObject
{
    Q_OBJECT
public:
    using clockFunction = std::function<qint64()>;

    static constexpr qint64 flushIntervalMs = 10 * 60 * 1000;
    // The journal is folded into the ring's file when it holds a day.
    static constexpr int compactAfter = 24 * 60;

    // `path` defaults to "history.bin" in the state directory, the journal is
    // `path` + ".journal"; `clock` gives ms since the epoch.
    historyRecorder(
        datastore *store, QString path = QString(), QObject *parent = nullptr, clockFunction clock = nullptr);
    ~historyRecorder() override;

    debugComponent *debug() const { return m_debug.get(); }
    const historyRing &ring() const { return m_ring; }
    qint64 now() const { return m_clock(); }
    QString journalPath() const { return m_journalPath; }
    // Samples in the journal file.
    int journalled() const { return m_journalled; }

    void restore();
    void start();

public Q_SLOTS:
    // One sample; flushes when the last flush is ten minutes old and compacts
    // when the journal holds a day.
    void sample();
    // Appends the samples not yet on the card to the journal.
    bool save();
    // Rewrites the ring's file whole and empties the journal.
    bool compact();

Q_SIGNALS:
    void sampled();

private:
    void restoreJournal();
    void reportWrite(bool ok, const QString &error);

    datastore *m_store;
    QString m_path;
    QString m_journalPath;
    clockFunction m_clock;
    std::unique_ptr<debugComponent> m_debug;
    historyRing m_ring;
    QTimer *m_sampleTimer;
    // Journal records of the samples not yet written.
    QByteArray m_pending;
    int m_journalled;
    qint64 m_lastFlushMs;
    bool m_lastWriteFailed;
};

#endif
