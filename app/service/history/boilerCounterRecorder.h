#ifndef BOILERCOUNTERRECORDER_H
#define BOILERCOUNTERRECORDER_H

#include <QDomElement>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "boilerCounters.h"

class datastore;
class debugComponent;
class QTimer;

// Keeps the boiler's counters from the store: once a second it reads the
// burner (the `boilersense` input where configured, else the boiler command),
// the pump command and the two demands, publishes the day's and the running
// figures, and saves them to the state directory at most every ten minutes and
// at stop, when they changed, so a power cut costs at most the last ten minutes.
class boilerCounterRecorder : public QObject
{
    Q_OBJECT
public:
    using clockFunction = std::function<qint64()>;

    // Read from the `<instrument type="controllogic">` element.
    struct settings {
        QString burnerKey;
        QString pumpKey;
        QString heatStat;
        QString tankStat;
        double boilerKw = 0;
        int maxStartsPerHour = 0; // 0: no alarm

        static settings fromElement(const QDomElement &controlLogic);
    };

    static constexpr qint64 saveIntervalMs = 10 * 60 * 1000;

    // `path` defaults to "boilerCounters.bin" in the state directory; `clock`
    // gives ms since the epoch.
    boilerCounterRecorder(datastore *store, settings config, QString path = QString(), QObject *parent = nullptr,
        clockFunction clock = nullptr);
    ~boilerCounterRecorder() override;

    debugComponent *debug() const { return m_debug.get(); }
    const boilerCounters &counters() const { return m_counters; }
    qint64 now() const { return m_clock(); }

    void restore();
    void start();

public Q_SLOTS:
    // One observation of the plant; saves when the last save is ten minutes old.
    void tick();
    bool save();

Q_SIGNALS:
    // The day's figures changed in what they show (a start, a hundredth of an hour).
    void changed();

private:
    void publish();

    datastore *m_store;
    settings m_settings;
    QString m_path;
    clockFunction m_clock;
    std::unique_ptr<debugComponent> m_debug;
    boilerCounters m_counters;
    QTimer *m_tickTimer;
    qint64 m_lastSaveMs;
    bool m_lastSaveFailed;
    QString m_published;
    // What the file holds, as far as this process knows.
    QByteArray m_saved;
};

#endif
