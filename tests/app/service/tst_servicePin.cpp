/*
 * Checks the servicePin functions with two fixed hashes of one PIN and with hashes made during the
 * run. hashProblem() and pinProblem() answer with a text that is empty when nothing is wrong,
 * matches() answers yes or no, and make() yields hashes that must pass the other checks. The
 * tables hold the edge cases, and the slot of the same name judges one row at a time.
 */
#include <QTest>

#include "servicePin.h"

// The installer PIN's hash: which settings keep the Service tab usable, and
// that only the right PIN matches.
class tst_servicePin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hashProblem_data();
    void hashProblem();
    void matches_data();
    void matches();
    void madeHashesMatchTheirPin();
    void pinProblem_data();
    void pinProblem();
};

namespace
{

// Hashes of 1234, made by the system's crypt library.
const QByteArray yescrypt1234 = "$y$j9T$LYX2MbPneJxmOs23Cz8gu.$J0nNan7.wLi6ljOtdeSM2bV9BpCuMmDJi.tFwpjpCw6";
const QByteArray sha512of1234
    = "$6$09t27F4FEC.93LnW$pq21BEl1Y8ZsIbVeXU77755ADzsOuebMyn06MonHzc1KtYbEo.AFvMsELvi2GunOVxg"
      "/vgCPRFfO5XFFsoIsw.";

} // namespace

void tst_servicePin::hashProblem_data()
{
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<QString>("problem"); // the start of it; empty for a usable hash

    QTest::newRow("yescrypt") << yescrypt1234 << QString();
    QTest::newRow("SHA-512") << sha512of1234 << QString();
    QTest::newRow("empty") << QByteArray() << "the hash is empty";
    QTest::newRow("the PIN itself") << QByteArray("1234") << "the PIN itself is given";
    // Method and salt are intact here and only the last three characters are gone, so looking at
    // the prefix alone would not notice.
    QTest::newRow("cut short") << yescrypt1234.left(yescrypt1234.size() - 3) << "the hash is cut short or damaged";
    // Ends right after the salt, with no hash behind the last dollar sign.
    QTest::newRow("setting only") << QByteArray("$y$j9T$LYX2MbPneJxmOs23Cz8gu.$") << "the hash is cut short";
    QTest::newRow("one character more") << yescrypt1234 + "A" << "the hash is cut short or damaged";
    QTest::newRow("MD5") << QByteArray("$1$saltsalt$f7LBW3HdNCxweXy3QoJ.A0") << "the hash is of a method too weak";
    // This old form has no dollar prefix, yet it must be named as a weak method and not as an
    // unknown form.
    QTest::newRow("DES") << QByteArray("saX0lyaj4PZ6.") << "the hash is of a method too weak";
    QTest::newRow("unknown method") << QByteArray("$q$abc$def") << "the hash is not in crypt(3) form";
    // Both a blank and a missing end are wrong here, so the row leaves open which of them is
    // reported.
    QTest::newRow("white space inside") << QByteArray("$y$j9T$LYX2MbPn eJxmOs23Cz8gu.$J0nNan7") << "the hash is";
}

void tst_servicePin::hashProblem()
{
    QFETCH(QByteArray, hash);
    QFETCH(QString, problem);
    // Only the start of the message is compared, so its ending may change freely. The empty hash
    // is left out of the last check because every text contains the empty one.
    const QString found = servicePin::hashProblem(hash);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
    // The message never repeats what the installer put there.
    if (!hash.isEmpty())
        QVERIFY(!found.contains(QString::fromLatin1(hash)));
}

void tst_servicePin::matches_data()
{
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<bool>("matches");

    QTest::newRow("yescrypt, right") << yescrypt1234 << QByteArray("1234") << true;
    QTest::newRow("SHA-512, right") << sha512of1234 << QByteArray("1234") << true;
    QTest::newRow("wrong digit") << yescrypt1234 << QByteArray("1235") << false;
    // This row and the next catch a comparison that stops at the shorter of two texts: 12340 and
    // 123 both share their start with 1234.
    QTest::newRow("right PIN and one more digit") << yescrypt1234 << QByteArray("12340") << false;
    QTest::newRow("the start of it") << yescrypt1234 << QByteArray("123") << false;
    QTest::newRow("nothing typed") << yescrypt1234 << QByteArray() << false;
    // The stored text is not accepted in place of the PIN, so what is typed must be hashed before
    // it is compared.
    QTest::newRow("the hash as PIN") << yescrypt1234 << yescrypt1234 << false;
    // Forty characters keep the whole setting and the first ten characters of the hash. A
    // comparison of the beginning only would accept this.
    QTest::newRow("damaged hash, right PIN") << yescrypt1234.left(40) << QByteArray("1234") << false;
    // A bare setting hashes any PIN to a longer text: never a match.
    QTest::newRow("setting only") << QByteArray("$y$j9T$LYX2MbPneJxmOs23Cz8gu.$") << QByteArray("1234") << false;
}

void tst_servicePin::matches()
{
    QFETCH(QByteArray, hash);
    QFETCH(QByteArray, pin);
    QFETCH(bool, matches);
    QCOMPARE(servicePin::matches(hash, pin), matches);
}

void tst_servicePin::madeHashesMatchTheirPin()
{
    const QByteArray first = servicePin::make("2468");
    const QByteArray second = servicePin::make("2468");
    // The prefix of yescrypt, the method new hashes must use.
    QVERIFY(first.startsWith("$y$"));
    QVERIFY2(servicePin::hashProblem(first).isEmpty(), first.constData());
    // Salted: the same PIN never gives the same hash twice.
    QVERIFY(first != second);
    // Both hashes must match although they differ, because each carries its own salt for matches()
    // to use.
    QVERIFY(servicePin::matches(first, "2468"));
    QVERIFY(servicePin::matches(second, "2468"));
    QVERIFY(!servicePin::matches(first, "2469"));
    QVERIFY(!first.contains("2468"));
}

void tst_servicePin::pinProblem_data()
{
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<bool>("taken");
    // The length may be four to twelve digits, both included. The PIN is text and not a number, so
    // 0000 keeps its zeros and is allowed.
    QTest::newRow("four digits") << QByteArray("0000") << true;
    QTest::newRow("twelve digits") << QByteArray("123456789012") << true;
    QTest::newRow("three digits") << QByteArray("123") << false;
    QTest::newRow("thirteen digits") << QByteArray("1234567890123") << false;
    QTest::newRow("a letter") << QByteArray("12a4") << false;
    QTest::newRow("a space") << QByteArray("12 34") << false;
}

void tst_servicePin::pinProblem()
{
    QFETCH(QByteArray, pin);
    QFETCH(bool, taken);
    // Only whether there is a complaint is compared; its wording is left open.
    QCOMPARE(servicePin::pinProblem(pin).isEmpty(), taken);
}

QTEST_MAIN(tst_servicePin)
#include "tst_servicePin.moc"
