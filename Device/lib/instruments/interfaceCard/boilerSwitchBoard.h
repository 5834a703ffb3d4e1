#ifndef BOILERSWITCHBOARD_H
#define BOILERSWITCHBOARD_H

#include <QString>

#include <functional>

#include "instrument.h"

class i2cInterface;
class QTimer;

// The relay and measurement card on the I2C bus: polls its pressures, flow
// rates, relay read-backs, sense inputs and load currents, publishes them
// under the prefix, and drives its two relays from the prefix's Power1Demand
// and Power2Demand keys at every poll. It takes no decisions of its own.
class boilerSwitchBoard : public instrument
{
    Q_OBJECT
public:
    boilerSwitchBoard(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);

    void configureInstrument(QDomElement element) override;

    // Pause after a failed transfer before the next attempt; the card needs 10 ms.
    void setRetryWait(int ms);

Q_SIGNALS:
    // A channel's configured name, for whatever shows the channel (its service
    // panel); sent from the instrument's thread when the card is configured.
    void channelNamed(int channel, QString name);

public Q_SLOTS:
    void start() override;
    void stop() override;
    void takeSample();

private:
    // False when the transfer failed or the card answered 0xFF.
    bool measureUI8(int reg, unsigned char *result);
    bool measureFloat(int reg, double *result, float min, float max);
    bool setRelay(int reg, bool state);
    // Grab, address, up to five attempts with a wait after each failure, release.
    bool transaction(const std::function<bool()> &attempt);

    void publishPressureState(const QString &channel, unsigned char status);
    void publishFloat(int reg, const QString &key, float min, float max);
    void publishControl(int reg, const QString &key);
    void debounceSense(int reg, qint8 &counter, const QString &key);
    void followDemand(int reg, const QString &key);

    static const int attempts = 5;
    static const int defaultPeriodMs = 1000;
    static const int cardAddress = 0x30;

    bool m_ch1Default;
    bool m_ch2Default;
    qint8 r1sns;
    qint8 r2sns;
    int m_sampleInterval;
    QTimer *sampleTimer;
    i2cInterface *i2cBus;
    int m_retryWaitMs;
};

#endif
