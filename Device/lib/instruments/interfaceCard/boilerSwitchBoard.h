#ifndef BOILERSWITCHBOARD_H
#define BOILERSWITCHBOARD_H

#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

#include "i2cRegisterTransfer.h"
#include "instrument.h"

class i2cInterface;
class QTimer;

// The relay and measurement card on the I2C bus: polls its pressures, flow
// rates, relay read-backs, sense inputs and load currents, publishes them
// under the prefix, and drives its two relays from the prefix's Power1Demand
// and Power2Demand keys at every poll. It takes no decisions of its own.
//
// At start it reads its relays back before it writes them and records them
// once as Power1ControlAtStart and Power2ControlAtStart. On the card that
// switches the boiler, a boiler relay left on (the controller crashed while
// it fired), or one that cannot be read back, goes off at once with the pump
// kept on, so that the logic runs the pump's overrun; then the defaults apply.
// Any other card writes nothing at start, and a relay only once whoever drives
// it has published its demand: a valve motor must not travel before its logic
// has decided.
//
// A card whose bus fails `offlineafter` polls in a row is offline: it
// publishes <prefix>Online false, no readings, and its sense inputs as off,
// until a poll completes again, and an alarm per card is active meanwhile.
// The relays are written at every poll all the same, as far as that makes the
// plant safer.
//
// A card that answers without a reading (0xFF, a float that is no number or
// out of range) is still there: only a register that has read once since
// start, or one whose input another unit reads, and then gives no reading
// `offlineafter` polls in a row is unreadable. Its input publishes
// <input>Stale true until it reads again; a sense input reads as off, a
// pressure status as not OK, any other drops its value. One alarm per card
// names the unreadable registers and why.
class boilerSwitchBoard : public instrument
{
    Q_OBJECT
public:
    boilerSwitchBoard(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;
    QStringList publishedKeys() const override;

    // Pause after a failed transfer before the next attempt; the card needs 10 ms.
    void setRetryWait(int ms);
    // Channel 2 switches the boiler and channel 1 its pump. Set before start().
    void setSwitchesBoiler(bool on) { switchesBoiler = on; }
    // The store keys other units decide on. This card's inputs among them are
    // connected to something, so one that never gives a reading is unreadable
    // like one that stopped. Set before start().
    void setReadInputs(const QStringList &keys) { readInputs = keys; }

    // For the stop helper, which uses the card without start() or a store:
    // both relays' readback in one transaction, each left empty when the card
    // gave no reading; false (with lastFailure()) when the bus or the card did
    // not answer.
    bool readRelays(std::optional<bool> *pump, std::optional<bool> *boiler);
    // Pump (channel 1) and boiler (channel 2) in the safe order, in a
    // transaction of its own; false when the bus refused.
    bool switchRelays(bool pump, bool boiler);
    QString lastFailure() const { return failure; }
    // Whether the card of `prefix` (its dataprepend) drives `outputKey`, a
    // demand key such as card1Power2Demand.
    static bool switchesOutput(const QString &prefix, const QString &outputKey);
    int periodMs() const { return m_sampleInterval; }

Q_SIGNALS:
    // A channel's configured name, for whatever shows the channel (its service
    // panel); sent from the instrument's thread when the card is configured.
    void channelNamed(int channel, QString name);

public Q_SLOTS:
    void start() override;
    void stop() override;
    void takeSample();

private:
    // What one register access came to. Only a bus failure (a NACK, a short
    // transfer) ends a poll; a card that answers "no reading" is still there.
    enum access { valid, noReading, busFailed };

    // Up to five attempts, `retryWait` apart, until one is valid; the attempt
    // is told whether it is the first.
    template <typename Attempt> access retry(int reg, Attempt attempt);
    // Runs `count` transfers as one request; until forget(), each that ran
    // serves as the first attempt of its register's access.
    void prefetch(i2cRegisterTransfer *transfers, int count);
    void forget();
    const i2cRegisterTransfer *prefetched(int reg) const;
    bool readCard(int reg, int nBytes, unsigned char *data, bool first);
    // noReading when the card answered 0xFF.
    access measureUI8(int reg, unsigned char *result);
    access measureFloat(int reg, double *result, float min, float max);
    access setRelay(int reg, bool state);

    // The card's registers inside one transaction; false at the first bus
    // failure, with its reason in `failure`. Each step says whether the bus answered.
    bool pollCard();
    bool publishPressureState(int reg, const QString &channel);
    bool publishFloat(int reg, const QString &key, float min, float max);
    bool publishControl(int reg, const QString &key);
    bool debounceSense(int reg, qint8 &counter, const QString &key);
    // Counts the polls a register has given no reading; at `offlineafter` it
    // is unreadable until it reads again.
    access noteReading(int reg, access outcome);
    // The demand under `key`, and whether anyone has published one.
    bool demand(const QString &key, bool *found = nullptr) const;
    // Pump (channel 1) and boiler (channel 2) in the order that never leaves
    // the boiler on without the pump.
    bool writeRelays(bool pump, bool boiler);
    // Reads both relays back, then, on the boiler's card, writes the defaults,
    // or, when the boiler was left on or reads nothing, the boiler off and the
    // pump on; false (with `failure`) when the bus could not be had or the card
    // did not answer, and nothing was written.
    bool startRelays();
    // The registers of `readInputs` that are this card's.
    void watchReadInputs();
    // Publishes the channel's readback into `on`, and into `read` whether the
    // card had one; false when the card did not answer.
    bool readRelayAtStart(int reg, const QString &channel, bool *on, bool *read);
    void publishDemands(bool pump, bool boiler);
    // The start report: what the relays were found at (the boiler's only when read).
    void publishFoundAtStart(bool pumpRead, bool pumpOn, bool boilerRead, bool boilerOn);

    void result(const QString &key, const QVariant &value);
    void finishPoll(bool complete);
    // "<Prefix><what>", the name of one of the card's alarms.
    QString alarmName(const QString &what) const;

    static const int attempts = 5;
    static const int defaultPeriodMs = 1000;
    static const int defaultOfflineAfter = 3;
    static const int cardAddress = 0x30;

    bool switchesBoiler;
    bool m_ch1Default;
    bool m_ch2Default;
    qint8 r1sns;
    qint8 r2sns;
    int m_sampleInterval;
    QTimer *sampleTimer;
    i2cInterface *i2cBus;
    int m_retryWaitMs;
    int m_offlineAfter;
    // Between start and stop the timer is armed again after each poll.
    bool polling;
    // No relay is written before they have been read back once.
    bool relaysChecked;
    int failedPolls;
    bool offline;
    // Why the last poll ended early.
    QString failure;
    // Why the last register without a reading gave none.
    QString noReadingReason;
    QStringList readInputs;
    // Registers that feed an input someone reads: without a reading they are
    // unreadable even if they never gave one.
    QSet<int> watched;
    // Polls in a row without a reading, per register that has given one since
    // start or is watched; those unreadable now, with why.
    QHash<int, int> unreadPolls;
    QMap<int, QString> unreadable;
    // The transfers of the last request, and how many of them ran.
    i2cRegisterTransfer *batch;
    int batchRan;
    // What the current poll read, published when it ends.
    QVector<QPair<QString, QVariant>> pending;
};

#endif
