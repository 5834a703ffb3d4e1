/*
 * Checks that debugStreamReader cuts a byte stream back into messages, however the bytes are
 * divided, and finds its way again after bad input. Each test appends bytes and then drains the
 * reader, which hands over complete messages through next() until none is left. Bytes it had to
 * discard are counted in skippedBytes().
 */
#include <QRandomGenerator>
#include <QTest>

#include "debugMessage.h"
#include "debugStreamReader.h"

namespace
{

debugMessage textMessage(const QString &text)
{
    debugMessage m;
    m.UUID.generateUuid();
    m.timestamp = 1797000000;
    m.debugData = text;
    return m;
}

// One debugMessage serves all calls to next(), so text from an earlier message must not linger: a
// data value following "one" has to come out empty.
QStringList drain(debugStreamReader &reader)
{
    QStringList seen;
    debugMessage m;
    while (reader.next(&m))
        seen.append(
            m.messageType == debugMessage::registration ? QStringLiteral("reg:") + m.componentName : m.debugData);
    return seen;
}

} // namespace

class tst_debugStreamReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitsStreamFedInPieces_data();
    void splitsStreamFedInPieces();
    void recoversAfterBadInput_data();
    void recoversAfterBadInput();
    void randomBytesNeverCrash();
};

void tst_debugStreamReader::splitsStreamFedInPieces_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("odd pieces") << 7;
    QTest::newRow("whole") << 100000;
}

void tst_debugStreamReader::splitsStreamFedInPieces()
{
    QFETCH(int, pieceSize);
    debugMessage reg = textMessage(QString());
    reg.componentName = QStringLiteral("Data Store");
    const QByteArray stream = reg.createRegistrationMessage() + textMessage(QStringLiteral("one")).createDebugMessage()
        + reg.createDataMessage(QStringLiteral("k"), 1.5) + textMessage(QString()).createDebugMessage()
        + textMessage(QStringLiteral("two")).createDebugMessage();
    debugStreamReader reader;
    QStringList seen;
    // Draining after each piece makes next() meet incomplete messages, which it must keep for
    // later instead of skipping.
    for (int i = 0; i < stream.size(); i += pieceSize) {
        reader.append(stream.mid(i, pieceSize));
        seen += drain(reader);
    }
    // The data value carries no text: it appears as an empty entry.
    QCOMPARE(seen,
        QStringList(
            { QStringLiteral("reg:Data Store"), QStringLiteral("one"), QString(), QString(), QStringLiteral("two") }));
    QCOMPARE(reader.skippedBytes(), qint64(0));
}

void tst_debugStreamReader::recoversAfterBadInput_data()
{
    QTest::addColumn<QByteArray>("bad");
    QByteArray hugeLength = textMessage(QStringLiteral("x")).createDebugMessage();
    // Overwrites the text length at offset 26 with 2147483647. A reader waiting for that many
    // bytes would never deliver "after".
    hugeLength.replace(26, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray noTrailer = textMessage(QStringLiteral("x")).createDebugMessage();
    // The length stays correct, so just the final byte gives this message away. parseMessage()
    // alone would accept it; the reader must not.
    noTrailer[noTrailer.size() - 1] = 'z';
    QTest::newRow("garbage") << QByteArray("hello world");
    QTest::newRow("unknown type") << QByteArray("\xff\x07junk", 6);
    QTest::newRow("length beyond the limit") << hugeLength;
    QTest::newRow("missing trailer") << noTrailer;
}

void tst_debugStreamReader::recoversAfterBadInput()
{
    QFETCH(QByteArray, bad);
    debugStreamReader reader(4096);
    reader.append(textMessage(QStringLiteral("before")).createDebugMessage() + bad
        + textMessage(QStringLiteral("after")).createDebugMessage());
    QCOMPARE(drain(reader), QStringList({ QStringLiteral("before"), QStringLiteral("after") }));
    QVERIFY(reader.skippedBytes() > 0);
}

void tst_debugStreamReader::randomBytesNeverCrash()
{
    // Bounded fuzz: random bytes with many 0xFF starts and small lengths.
    QRandomGenerator rng(20261218);
    debugStreamReader reader(1024);
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk(int(rng.bounded(64)), '\0');
        for (char &c : chunk)
            c = rng.bounded(4) == 0 ? char(0xFF) : char(rng.bounded(8));
        reader.append(chunk);
        drain(reader);
    }
    // Whatever the garbage left behind, a later flood of valid messages comes through.
    const QByteArray good = textMessage(QStringLiteral("good")).createDebugMessage();
    // 200 messages of 36 bytes make 7200, well over the 1024 given to the reader, so a false start
    // left in the buffer cannot hold everything back. The first few may be lost with it, hence
    // contains() instead of a count.
    for (int i = 0; i < 200; ++i)
        reader.append(good);
    QVERIFY(drain(reader).contains(QStringLiteral("good")));
}

QTEST_GUILESS_MAIN(tst_debugStreamReader)
#include "tst_debugStreamReader.moc"
