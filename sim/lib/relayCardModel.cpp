/*
 * Keeps the card as a map from register byte to stored bytes: transfers select, read and switch,
 * while the setters replace stored values from other threads. The first byte of a write stays
 * selected, so later reads serve that register until another write moves it. One mutex guards all
 * of this state, and signals are emitted after it is released, so a directly connected slot can
 * call back into the model.
 */
#include "relayCardModel.h"

#include <QMutexLocker>

#include <cstring>

relayCardModel::relayCardModel(QObject *parent)
    : QObject(parent), selected(0), relays { false, false }, relayWriteCount(0), inBatch(false)
{
    // A healthy installation at rest: normal pressure, pumps off, loads off.
    const QByteArray off(1, '\0');
    const QByteArray zero = floatBytes(0.0f);
    registers.insert(regPressure1, floatBytes(1.5f));
    registers.insert(regPressure2, floatBytes(1.5f));
    registers.insert(regPressure1Status, QByteArray(1, static_cast<char>(flagOK)));
    registers.insert(regPressure2Status, QByteArray(1, static_cast<char>(flagOK)));
    registers.insert(regFlowrate1, zero);
    registers.insert(regFlowrate2, zero);
    registers.insert(regRelay1Readback, off);
    registers.insert(regRelay2Readback, off);
    registers.insert(regSense1, off);
    registers.insert(regSense2, off);
    registers.insert(regCurrent1, zero);
    registers.insert(regCurrent2, zero);
}

int relayCardModel::write(const QByteArray &bytes)
{
    // An empty transfer returns 0 and leaves the selected register as it was.
    if (bytes.isEmpty())
        return 0;
    int changedChannel = 0;
    bool on = false;
    {
        QMutexLocker locker(&lock);
        selected = static_cast<quint8>(bytes.at(0));
        // Only a relay register followed by a data byte switches anything; data for another
        // register is acknowledged in full but not stored. Writing 0x41 0x01 stores 1 under 0x42
        // and, if relay 2 was off, emits relayChanged(2, true).
        if ((selected == regRelay1 || selected == regRelay2) && bytes.size() >= 2) {
            const int index = selected == regRelay1 ? 0 : 1;
            on = bytes.at(1) != 0;
            ++relayWriteCount;
            if (inBatch)
                batchWrites.append({ index + 1, on });
            registers.insert(index == 0 ? regRelay1Readback : regRelay2Readback, QByteArray(1, on ? 1 : 0));
            if (relays[index] != on) {
                relays[index] = on;
                changedChannel = index + 1;
            }
        }
    }
    if (changedChannel)
        Q_EMIT relayChanged(changedChannel, on);
    return bytes.size();
}

void relayCardModel::batchBegins()
{
    QMutexLocker locker(&lock);
    inBatch = true;
    batchWrites.clear();
}

void relayCardModel::batchEnds()
{
    QVector<QPair<int, bool>> writes;
    {
        QMutexLocker locker(&lock);
        inBatch = false;
        // The swap empties the member under the lock and leaves a local list that can be emitted
        // without it.
        writes.swap(batchWrites);
    }
    if (!writes.isEmpty())
        Q_EMIT relaysWrittenInBatch(writes);
}

QByteArray relayCardModel::read(int n)
{
    QMutexLocker locker(&lock);
    // Registers the card does not have read as "no reading".
    QByteArray value = registers.value(selected, QByteArray(n, '\xFF'));
    // Pads a short value and cuts a long one to n bytes: reading 4 bytes of a status holding 0x04
    // gives 04 FF FF FF.
    if (value.size() < n)
        value.append(QByteArray(n - value.size(), '\xFF'));
    value.truncate(n);
    return value;
}

void relayCardModel::setPressure(int channel, float bar)
{
    setChannelRegister(channel, regPressure1, regPressure2, floatBytes(bar));
}

void relayCardModel::setPressureStatus(int channel, quint8 flags)
{
    setChannelRegister(channel, regPressure1Status, regPressure2Status, QByteArray(1, static_cast<char>(flags)));
}

void relayCardModel::setFlowrate(int channel, float rate)
{
    setChannelRegister(channel, regFlowrate1, regFlowrate2, floatBytes(rate));
}

void relayCardModel::setCurrent(int channel, float amperes)
{
    setChannelRegister(channel, regCurrent1, regCurrent2, floatBytes(amperes));
}

void relayCardModel::setSense(int channel, quint8 state)
{
    setChannelRegister(channel, regSense1, regSense2, QByteArray(1, static_cast<char>(state)));
}

void relayCardModel::setRegister(quint8 reg, const QByteArray &bytes)
{
    // The channel setters take the lock here and nowhere else. It is not recursive, so a caller
    // must not hold it already.
    QMutexLocker locker(&lock);
    registers.insert(reg, bytes);
}

QByteArray relayCardModel::floatBytes(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    QByteArray bytes(4, '\0');
    // Shifting makes the byte order independent of the host: 1.5f has the bits 0x3FC00000 and goes
    // out as 00 00 C0 3F.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

bool relayCardModel::relay(int channel) const
{
    QMutexLocker locker(&lock);
    return channel == 2 ? relays[1] : relays[0];
}

int relayCardModel::relayWrites() const
{
    QMutexLocker locker(&lock);
    return relayWriteCount;
}

void relayCardModel::setChannelRegister(int channel, quint8 reg1, quint8 reg2, const QByteArray &bytes)
{
    // There is no range check: a channel other than 2 is treated as channel 1, as in relay().
    setRegister(channel == 2 ? reg2 : reg1, bytes);
}
