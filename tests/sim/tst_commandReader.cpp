/*
 * Sends text commands to a reader over a local socket and through a pipe, and checks the signals
 * and replies that come out. Input is cut into lines wherever the writes happen to split, so the
 * tests send partial lines and wait on the event loop for the counts to settle.
 */
#include <QtTest>
#include <QLocalSocket>

#include <unistd.h>

#include "commandReader.h"

// Lets the spied signal arguments be read back with value<simCommand>().
Q_DECLARE_METATYPE(simCommand)

class tst_commandReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void controlSocketRepliesPerLine();
    void pipeInputUntilItsEnd();
    void unusablePathIsReported();
};

// Runs before the test functions, so the type is known by name when the signal spies are set up.
void tst_commandReader::initTestCase()
{
    qRegisterMetaType<simCommand>();
}

void tst_commandReader::controlSocketRepliesPerLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("control"));
    commandReader reader;
    QVERIFY2(reader.listen(path), qPrintable(reader.errorString()));
    QSignalSpy received(&reader, &commandReader::commandReceived);
    QSignalSpy rejected(&reader, &commandReader::commandRejected);
    QVERIFY(received.isValid() && rejected.isValid());

    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(5000));
    // Two commands in one write, the second split across writes.
    client.write("room 18\nbogus\n\nset");
    client.flush();
    // "room 18" is accepted and "bogus" rejected, which makes two; the blank line counts as
    // neither, and "set" waits for the rest of its line.
    QTRY_COMPARE_WITH_TIMEOUT(received.count() + rejected.count(), 2, 5000);
    // Completes the waiting text to "setpoint tank 50".
    client.write("point tank 50\n");
    client.flush();
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);

    QByteArray replies;
    // Replies may arrive in pieces, so each retry appends what has come in. Three line feeds are
    // expected because the blank line gets no reply.
    QTRY_VERIFY_WITH_TIMEOUT((replies += client.readAll()).count('\n') == 3, 5000);
    QCOMPARE(replies, QByteArray("ok\nerror: unknown command \"bogus\"\nok\n"));
    QCOMPARE(received.at(0).at(0).value<simCommand>().type, simCommand::kind::room);
    QCOMPARE(received.at(1).at(0).value<simCommand>().target, QStringLiteral("tank"));
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(rejected.at(0).at(0).toString(), QStringLiteral("bogus"));
}

void tst_commandReader::pipeInputUntilItsEnd()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    commandReader reader;
    reader.watch(fds[0]);
    QSignalSpy received(&reader, &commandReader::commandReceived);
    QSignalSpy ended(&reader, &commandReader::inputEnded);
    QVERIFY(received.isValid() && ended.isValid());

    const QByteArray input = "outside 3\nstatus\nclear all";
    QCOMPARE(::write(fds[1], input.constData(), input.size()), ssize_t(input.size()));
    // Only two of the three commands end in a line feed, so the third is held back while the write
    // end stays open.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(ended.count(), 0);
    // The last line without its line feed still counts once the input ends.
    ::close(fds[1]);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QCOMPARE(received.at(2).at(0).value<simCommand>().type, simCommand::kind::clearAll);
    ::close(fds[0]);
}

void tst_commandReader::unusablePathIsReported()
{
    commandReader reader;
    QVERIFY(!reader.listen(QStringLiteral("/nonexistent-folder/control")));
    QVERIFY(!reader.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_commandReader)
#include "tst_commandReader.moc"
