/*
 * Feeds word lists to the command line parser and checks the fields it returns, or the error for a
 * list it refuses. Each row gives the words and the expected result; a row that expects an error
 * is checked for its error text alone, since the other fields are not compared then.
 */
#include <QTest>

#include "commandLine.h"

class tst_commandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
};

void tst_commandLine::parse_data()
{
    QTest::addColumn<QStringList>("words"); // after the program's name
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<QString>("mode"); // "check", "safe-state" or empty for a run
    QTest::addColumn<QString>("parent"); // null without -p
    QTest::addColumn<QString>("error"); // a part of the error, empty when none

    // A null QString in the parent column means that no -p was given, which differs from the empty
    // strings used in the other columns.
    QTest::newRow("nothing") << QStringList() << "" << false << "" << QString() << "";
    QTest::newRow("as the unit starts it")
        << QStringList { "-c", "/etc/heating/", "-fs" } << "/etc/heating/" << true << "" << QString() << "";
    QTest::newRow("the last -c wins") << QStringList { "-c", "a/", "-fs", "-c", "b/" } << "b/" << true << ""
                                      << QString() << "";
    QTest::newRow("check") << QStringList { "--check", "-c", "/etc/heating/" } << "/etc/heating/" << false << "check"
                           << QString() << "";
    QTest::newRow("as the unit's stop helper") << QStringList { "--safe-state", "-c", "/etc/heating/" }
                                               << "/etc/heating/" << false << "safe-state" << QString() << "";
    // The mode column can name only one mode, but both together are an error, so no accepted row
    // needs more.
    QTest::newRow("check and safe state at once")
        << QStringList { "--check", "--safe-state", "-c", "a/" } << "" << false << "" << QString() << "--safe-state";
    QTest::newRow("parent") << QStringList { "-p", "1234-abcd" } << "" << false << "" << "1234-abcd"
                            << "";
    // The message quotes the whole word sf, so letters behind a single dash are read as one option
    // name and not as a cluster of short ones.
    QTest::newRow("-fs is not -f -s") << QStringList { "-sf" } << "" << false << "" << QString() << "'sf'";
    QTest::newRow("unknown option") << QStringList { "-c", "a/", "-x" } << "" << false << "" << QString() << "'x'";
    QTest::newRow("-c without its value") << QStringList { "-fs", "-c" } << "" << false << "" << QString() << "'-c'";
    QTest::newRow("a stray word") << QStringList { "-c", "a/", "fs" } << "" << false << "" << QString() << "'fs'";
}

void tst_commandLine::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, prefix);
    QFETCH(bool, fullscreen);
    QFETCH(QString, mode);
    QFETCH(QString, parent);
    QFETCH(QString, error);

    // The program's name goes first, as in a real argument list.
    const commandLine line = commandLine::parse(QStringList { QStringLiteral("hestavar") } + words);
    if (!error.isEmpty()) {
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
        QVERIFY(line.errorText().contains(QLatin1String("usage: hestavar")));
        return;
    }
    QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
    QCOMPARE(line.prefix, prefix);
    QCOMPARE(line.fullscreen, fullscreen);
    QCOMPARE(line.check, mode == QLatin1String("check"));
    QCOMPARE(line.safeState, mode == QLatin1String("safe-state"));
    // Presence is compared apart from the value, by whether the expected string is null.
    QCOMPARE(line.hasParent, !parent.isNull());
    QCOMPARE(line.parentUuid, parent.isNull() ? QString() : parent);
}

QTEST_GUILESS_MAIN(tst_commandLine)
#include "tst_commandLine.moc"
