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
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("parent"); // null without -p
    QTest::addColumn<QString>("error"); // a part of the error, empty when none

    QTest::newRow("nothing") << QStringList() << "" << false << false << QString() << "";
    QTest::newRow("as the unit starts it")
        << QStringList { "-c", "/etc/heating/", "-fs" } << "/etc/heating/" << true << false << QString() << "";
    QTest::newRow("the last -c wins") << QStringList { "-c", "a/", "-fs", "-c", "b/" } << "b/" << true << false
                                      << QString() << "";
    QTest::newRow("check") << QStringList { "--check", "-c", "/etc/heating/" } << "/etc/heating/" << false << true
                           << QString() << "";
    QTest::newRow("parent") << QStringList { "-p", "1234-abcd" } << "" << false << false << "1234-abcd"
                            << "";
    QTest::newRow("-fs is not -f -s") << QStringList { "-sf" } << "" << false << false << QString() << "'sf'";
    QTest::newRow("unknown option") << QStringList { "-c", "a/", "-x" } << "" << false << false << QString() << "'x'";
    QTest::newRow("-c without its value") << QStringList { "-fs", "-c" } << "" << false << false << QString() << "'-c'";
    QTest::newRow("a stray word") << QStringList { "-c", "a/", "fs" } << "" << false << false << QString() << "'fs'";
}

void tst_commandLine::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, prefix);
    QFETCH(bool, fullscreen);
    QFETCH(bool, check);
    QFETCH(QString, parent);
    QFETCH(QString, error);

    const commandLine line = commandLine::parse(QStringList { QStringLiteral("hestavar") } + words);
    if (!error.isEmpty()) {
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
        QVERIFY(line.errorText().contains(QLatin1String("usage: hestavar")));
        return;
    }
    QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
    QCOMPARE(line.prefix, prefix);
    QCOMPARE(line.fullscreen, fullscreen);
    QCOMPARE(line.check, check);
    QCOMPARE(line.hasParent, !parent.isNull());
    QCOMPARE(line.parentUuid, parent.isNull() ? QString() : parent);
}

QTEST_GUILESS_MAIN(tst_commandLine)
#include "tst_commandLine.moc"
