/*
 * Feeds byte streams to nativeTransferParser and checks which frames it cuts out and which bytes
 * it keeps for later. A test appends bytes to a fake device, whose readyRead signal leads the
 * parser to read; finished frames come out through dataOut and the rest stays in its buffer, and
 * both are compared with what the test expects. The base class parser, which keeps what it
 * collects, is used to check the 1024 byte limit on that buffer.
 */
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "datastoreElementType.h"
#include "interface.h"
#include "nativeTransferParser.h"

namespace
{

// A device the test fills: every push is one read for the parser.
class feedDevice : public QIODevice
{
public:
    void push(const QByteArray &bytes)
    {
        // The bytes have to be in place before the signal, because a slot called directly from
        // readyRead reads at once.
        pending.append(bytes);
        Q_EMIT readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *, qint64 maxSize) override { return maxSize; }
    // The base class adds what QIODevice has already taken into its own read buffer, so those
    // bytes still count after they have left pending.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

private:
    QByteArray pending;
};

class feedInterface : public interface
{
public:
    // The device is a member of the interface, so a test declares the interface before its parser:
    // locals are destroyed in reverse order and the parser goes first.
    feedInterface() { stream = &device; }
    feedDevice device;
};

template <class Base> class probe : public Base
{
public:
    explicit probe(interface *iface) : Base(iface) { }
    QByteArray held() const { return this->buffer; }
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QList<QByteArray> packets(const QSignalSpy &spy)
{
    QList<QByteArray> list;
    for (const QList<QVariant> &emitted : spy)
        list.append(emitted.at(0).toByteArray());
    return list;
}

// The truncated frame rows rest on these sizes: the length element1 announces must be more than 10
// bytes plus one element2, but no more than 10 bytes plus two. Check this when changing a key or
// value.
const QByteArray element1 = datastoreElementType(QStringLiteral("roomTemperature"), 21.5).serialise();
const QByteArray element2 = datastoreElementType(QStringLiteral("pumpOn"), true).serialise();
const QByteArray textElement = datastoreElementType(QStringLiteral("k"), QString(23, QLatin1Char('x'))).serialise();

} // namespace

class tst_nativeTransferParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cutting_data();
    void cutting();
    void overrun_data();
    void overrun();
    void clearBuffer();
    void garbageNeverStalls();
};

void tst_nativeTransferParser::cutting_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QByteArray>("left");

    const QByteArray forty = textElement;

    QTest::newRow("garbage before a packet")
        << QList<QByteArray>({ hex("0011") + element2 }) << QList<QByteArray>({ element2 }) << QByteArray();
    // A marker and three of the four length bytes: the length cannot be read yet, so nothing is
    // dropped.
    QTest::newRow("five bytes wait") << QList<QByteArray>({ hex("abcd100000") }) << QList<QByteArray>()
                                     << hex("abcd100000");
    QTest::newRow("no marker empties") << QList<QByteArray>({ QByteArray(20, '\x01') }) << QList<QByteArray>()
                                       << QByteArray();
    QTest::newRow("partial packet waits")
        << QList<QByteArray>({ forty.left(30) }) << QList<QByteArray>() << forty.left(30);
    QTest::newRow("partial packet completes")
        << QList<QByteArray>({ forty.left(30), forty.mid(30) }) << QList<QByteArray>({ forty }) << QByteArray();
    QTest::newRow("two packets in one read")
        << QList<QByteArray>({ element1 + element2 }) << QList<QByteArray>({ element1, element2 }) << QByteArray();
    // AB may be the first half of a marker, so only the nine bytes before it go.
    QTest::newRow("lone AB at the end is kept")
        << QList<QByteArray>({ QByteArray(9, '\x01') + hex("ab"), hex("cd") }) << QList<QByteArray>() << hex("abcd");
    QTest::newRow("marker split after stray bytes")
        << QList<QByteArray>({ QByteArray(9, '\x01') + element2.left(1), element2.mid(1) })
        << QList<QByteArray>({ element2 }) << QByteArray();
    QTest::newRow("marker without its length waits")
        << QList<QByteArray>({ hex("01020304") + element2.left(2), element2.mid(2) }) << QList<QByteArray>({ element2 })
        << QByteArray();

    // A frame that fails its checksum gives way to the frames behind its marker.
    QTest::newRow("truncated frame before good ones") << QList<QByteArray>({ element1.left(10) + element2 + element2 })
                                                      << QList<QByteArray>({ element2, element2 }) << QByteArray();
    QByteArray damaged = element1;
    // Flipping one bit behind the marker and length leaves the frame its full size but breaks its
    // checksum.
    damaged[20] = char(damaged.at(20) ^ 0x40);
    QTest::newRow("damaged frame") << QList<QByteArray>({ damaged + element2 }) << QList<QByteArray>({ element2 })
                                   << QByteArray();
    QTest::newRow("truncated frame waits for the length it announced")
        << QList<QByteArray>({ element1.left(10) + element2 }) << QList<QByteArray>() << element1.left(10) + element2;

    // Lengths no frame can have are dropped with their marker, the search goes on.
    QTest::newRow("length 0") << QList<QByteArray>({ hex("abcd00000000") + element1 })
                              << QList<QByteArray>({ element1 }) << QByteArray();
    QTest::newRow("length 5") << QList<QByteArray>({ hex("abcd05000000") + element1 })
                              << QList<QByteArray>({ element1 }) << QByteArray();
    QTest::newRow("length below a frame")
        << QList<QByteArray>({ hex("abcd0f000000") + element1 }) << QList<QByteArray>({ element1 }) << QByteArray();
    QTest::newRow("length 0xFFFFFFFF") << QList<QByteArray>({ hex("abcdffffffff") + element1 })
                                       << QList<QByteArray>({ element1 }) << QByteArray();
    // Lengths are little-endian: 01 04 00 00 is 0x0401 = 1025, one above the 1024 byte buffer
    // limit.
    QTest::newRow("length above the buffer")
        << QList<QByteArray>({ hex("abcd01040000") + element1 }) << QList<QByteArray>({ element1 }) << QByteArray();
    // The first marker is followed by AB CD AB CD, read as length 0xCDABCDAB and dropped; the
    // third one reads at least 0xCDAB = 52651 out of element2's own marker. Each false marker
    // costs only itself.
    QTest::newRow("markers back to back")
        << QList<QByteArray>({ hex("abcdabcdabcd") + element2 }) << QList<QByteArray>({ element2 }) << QByteArray();
}

void tst_nativeTransferParser::cutting()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QByteArray, left);

    feedInterface iface;
    probe<nativeTransferParser> parser(&iface);
    QCOMPARE(parser.name, QStringLiteral("nativeDataTransferParser"));
    // Before :: the compiler looks only for types and namespaces, so parser names the class here
    // although a local variable has the same name.
    QSignalSpy out(&parser, &parser::dataOut);
    QVERIFY(out.isValid());
    QVERIFY(iface.open(QIODevice::ReadWrite));
    for (const QByteArray &r : reads)
        iface.device.push(r);
    QCOMPARE(packets(out), expected);
    QCOMPARE(parser.held(), left);
}

void tst_nativeTransferParser::overrun_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("oldestKept");

    // 1000 + 100 = 1100 bytes, which is 76 over 1024, so the 76 oldest go.
    QTest::newRow("76 oldest dropped") << 1000 << 100 << 1024 << 76;
    QTest::newRow("no overrun") << 500 << 100 << 600 << 0;
    // The second read alone is above the limit: all 1000 older bytes go, but the read itself is
    // kept whole, so the buffer may hold 2000.
    QTest::newRow("one read beyond the limit") << 1000 << 2000 << 2000 << 1000;
}

void tst_nativeTransferParser::overrun()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, size);
    QFETCH(int, oldestKept);

    // The base parser keeps what it collects, so the buffer shows the trimming.
    QByteArray bytes;
    // The pattern repeats only after 251 bytes, so a cut that is off by a few bytes shows up in
    // the comparison.
    for (int i = 0; i < first + second; ++i)
        bytes.append(char(i % 251));
    feedInterface iface;
    probe<parser> collector(&iface);
    QVERIFY(iface.open(QIODevice::ReadWrite));
    iface.device.push(bytes.left(first));
    iface.device.push(bytes.mid(first));
    QCOMPARE(collector.held(), bytes.mid(oldestKept));
    QCOMPARE(collector.held().size(), size);
}

void tst_nativeTransferParser::clearBuffer()
{
    feedInterface iface;
    probe<nativeTransferParser> parser(&iface);
    QVERIFY(iface.open(QIODevice::ReadWrite));
    iface.device.push(element1.left(10));
    QCOMPARE(parser.held(), element1.left(10));
    parser.clearBuffer();
    QCOMPARE(parser.held(), QByteArray());
}

void tst_nativeTransferParser::garbageNeverStalls()
{
    feedInterface iface;
    probe<nativeTransferParser> parser(&iface);
    QSignalSpy out(&parser, &parser::dataOut);
    QVERIFY(out.isValid());
    QVERIFY(iface.open(QIODevice::ReadWrite));

    // Random bytes with frames and markers mixed in, in reads of random size.
    QRandomGenerator random(20261218);
    for (int round = 0; round < 400; ++round) {
        // At least one byte, since bounded needs a range that is not empty for the insert position
        // below.
        QByteArray chunk(random.bounded(1, 300), '\0');
        for (char &c : chunk)
            c = char(random.bounded(256));
        if (round % 7 == 0)
            chunk.insert(random.bounded(chunk.size()), QByteArray("\xAB\xCD", 2));
        if (round % 11 == 0)
            chunk.append(element1);
        iface.device.push(chunk);
        QVERIFY(quint32(parser.held().size()) <= 1024);
    }
    // Whatever a bogus length announced is used up by this much clean filler;
    // a frame after it comes out whole.
    iface.device.push(QByteArray(1024, '\0'));
    iface.device.push(element2);
    QVERIFY(!out.isEmpty());
    // Earlier outputs are not counted, since an element1 can be lost behind a random marker; only
    // the last one is certain.
    QCOMPARE(out.last().at(0).toByteArray(), element2);
    QCOMPARE(parser.held(), QByteArray());
}

QTEST_GUILESS_MAIN(tst_nativeTransferParser)
#include "tst_nativeTransferParser.moc"
