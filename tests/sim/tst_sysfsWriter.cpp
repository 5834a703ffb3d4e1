#include <QtTest>

#include "sysfsWriter.h"

namespace {

QList<quint8> bytesOf(const QByteArray &line)
{
    QList<quint8> bytes;
    for (const QByteArray &word : line.split(' ').mid(0, 9))
        bytes.append(static_cast<quint8>(word.toUInt(nullptr, 16)));
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_sysfsWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void crcOfKnownVectors_data();
    void crcOfKnownVectors();
    void w1SlaveText_data();
    void w1SlaveText();
    void filesUnderTheRoot();

private:
    QTemporaryDir root;
};

void tst_sysfsWriter::initTestCase()
{
    QVERIFY(root.isValid());
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
    QVERIFY(sysfsWriter::rootIsSet());
}

void tst_sysfsWriter::crcOfKnownVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("ROM code example") << QByteArray::fromHex("021cb801000000") << 0xA2;
    QTest::newRow("scratchpad at 23.125") << QByteArray::fromHex("72014b467fff0e10") << 0x57;
    QTest::newRow("empty") << QByteArray() << 0x00;
}

void tst_sysfsWriter::crcOfKnownVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(sysfsWriter::crc8(reinterpret_cast<const quint8 *>(data.constData()), data.size())), crc);
}

void tst_sysfsWriter::w1SlaveText_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<bool>("crcValid");
    QTest::addColumn<QByteArray>("secondLineEnd");
    QTest::addColumn<QByteArray>("verdict");
    QTest::newRow("23.125") << 23.125 << true << QByteArray("t=23125") << QByteArray("YES");
    QTest::newRow("below zero") << -1.25 << true << QByteArray("t=-1250") << QByteArray("YES");
    QTest::newRow("power-on value") << 85.0 << true << QByteArray("t=85000") << QByteArray("YES");
    QTest::newRow("sixteenths") << 60.03 << true << QByteArray("t=60000") << QByteArray("YES");
    QTest::newRow("failed crc") << 40.5 << false << QByteArray("t=40500") << QByteArray("NO");
    QTest::newRow("beyond the range") << 200.0 << true << QByteArray("t=125000") << QByteArray("YES");
}

void tst_sysfsWriter::w1SlaveText()
{
    QFETCH(double, celsius);
    QFETCH(bool, crcValid);
    QFETCH(QByteArray, secondLineEnd);
    QFETCH(QByteArray, verdict);

    const QByteArray text = sysfsWriter::w1SlaveText(celsius, crcValid);
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(2).isEmpty());
    QVERIFY2(lines.at(0).endsWith(" " + verdict), lines.at(0));
    QVERIFY2(lines.at(1).endsWith(secondLineEnd), lines.at(1));
    QCOMPARE(lines.at(0).left(27), lines.at(1).left(27));

    // The verdict agrees with the bytes: the CRC field is the CRC of the first eight.
    const QList<quint8> bytes = bytesOf(lines.at(0));
    QCOMPARE(bytes.size(), 9);
    quint8 first8[8];
    for (int i = 0; i < 8; ++i)
        first8[i] = bytes.at(i);
    const quint8 computed = sysfsWriter::crc8(first8, 8);
    QVERIFY(lines.at(0).contains(": crc=" + QByteArray::number(computed, 16).rightJustified(2, '0') + ' '));
    QCOMPARE(bytes.at(8) == computed, crcValid);
    // Temperature bytes, least significant first, in sixteenths.
    const qint16 raw = static_cast<qint16>(bytes.at(0) | (bytes.at(1) << 8));
    QCOMPARE(QByteArray("t=") + QByteArray::number(raw * 1000 / 16), secondLineEnd);
}

void tst_sysfsWriter::filesUnderTheRoot()
{
    sysfsWriter w;
    const QString id = QStringLiteral("28-00000000beef");
    const QString slave = root.path() + QStringLiteral("/sys/bus/w1/devices/") + id + QStringLiteral("/w1_slave");
    QVERIFY2(w.writeOneWire(id, 23.125, true), qPrintable(w.lastError()));
    QCOMPARE(readAll(slave), sysfsWriter::w1SlaveText(23.125, true));
    QVERIFY(w.writeOneWire(id, 30.0, false));
    QVERIFY(readAll(slave).contains(" NO\n"));
    QVERIFY(w.removeOneWire(id));
    QVERIFY(!QFile::exists(slave));
    QVERIFY(w.removeOneWire(id));

    QVERIFY(w.writeThermalZone(0, 48.312));
    QCOMPARE(readAll(root.path() + QStringLiteral("/sys/class/thermal/thermal_zone0/temp")), QByteArray("48312\n"));

    QVERIFY2(w.linkProcFiles(), qPrintable(w.lastError()));
    QVERIFY(readAll(root.path() + QStringLiteral("/proc/self/status")).contains("VmRSS:"));
    QVERIFY(w.linkProcFiles());

    // A root that cannot hold the files is reported, not ignored.
    QFile blocker(root.path() + QStringLiteral("/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HESTAVAR_SYSROOT", blocker.fileName().toLocal8Bit());
    QVERIFY(!w.writeThermalZone(1, 40.0));
    QVERIFY(w.lastError().contains(blocker.fileName()));
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
}

QTEST_GUILESS_MAIN(tst_sysfsWriter)
#include "tst_sysfsWriter.moc"
