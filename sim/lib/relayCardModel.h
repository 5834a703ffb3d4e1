#ifndef RELAYCARDMODEL_H
#define RELAYCARDMODEL_H

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QVector>

#include "i2cDeviceModel.h"

// The relay and measurement card: two switched channels (relay, relay
// read-back, sense input, load current), two pressure channels with status
// flags and two flow-rate channels, behind its register map. Floats go out as
// IEEE-754 single precision, least significant byte first; a one-byte 0xFF
// means "no reading". A write of a lone register byte selects the register for
// the next read.
//
// Channels are numbered 1 and 2. Setters may be called from any thread.
// setRegister() puts arbitrary bytes behind any register (NaN floats, 0xFF,
// odd sense values); a relay write sets the relay and its read-back again.
class relayCardModel : public QObject, public i2cDeviceModel
{
    Q_OBJECT
public:
    static const int defaultAddress = 0x30;

    enum reg : quint8 {
        regPressure1 = 0x01,
        regPressure1Status = 0x02,
        regPressure2 = 0x11,
        regPressure2Status = 0x12,
        regFlowrate1 = 0x21,
        regFlowrate2 = 0x22,
        regRelay1 = 0x31,
        regRelay1Readback = 0x32,
        regSense1 = 0x33,
        regCurrent1 = 0x34,
        regRelay2 = 0x41,
        regRelay2Readback = 0x42,
        regSense2 = 0x43,
        regCurrent2 = 0x44,
    };

    // Status flags of a pressure channel.
    enum pressureFlag : quint8 { flagFault = 0x01, flagLow = 0x02, flagOK = 0x04, flagHigh = 0x08 };

    explicit relayCardModel(QObject *parent = nullptr);

    int write(const QByteArray &bytes) override;
    QByteArray read(int n) override;
    void batchBegins() override;
    void batchEnds() override;

    void setPressure(int channel, float bar);
    void setPressureStatus(int channel, quint8 flags);
    void setFlowrate(int channel, float rate);
    void setCurrent(int channel, float amperes);
    void setSense(int channel, quint8 state);
    void setRegister(quint8 reg, const QByteArray &bytes);
    static QByteArray floatBytes(float value);

    bool relay(int channel) const;
    // Relay register writes received since construction, both channels.
    int relayWrites() const;

Q_SIGNALS:
    // Emitted on the bus thread when a relay changes state.
    void relayChanged(int channel, bool on);
    // Emitted on the bus thread after a batch that wrote relays: the channels
    // in the order written, each with the state written.
    void relaysWrittenInBatch(const QVector<QPair<int, bool>> &writes);

private:
    void setChannelRegister(int channel, quint8 reg1, quint8 reg2, const QByteArray &bytes);

    mutable QMutex lock;
    QHash<quint8, QByteArray> registers;
    quint8 selected;
    bool relays[2];
    int relayWriteCount;
    bool inBatch;
    QVector<QPair<int, bool>> batchWrites;
};

#endif
