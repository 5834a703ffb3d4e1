/*
 * Checks how settings are read out of XML elements: listing children, plain numbers, checked
 * numbers with a fallback, and ports. The plain reader turns bad text into 0, the checked ones
 * return the fallback with a line explaining it, and the port reader returns -1. Checked readers
 * also pass refusals on to configReport, which is shared by the whole process and is therefore
 * cleared around the test that inspects it.
 */
#include <QDomDocument>
#include <QTest>

#include "configReport.h"
#include "xmlConfig.h"

#include <limits>

class tst_xmlConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childrenInDocumentOrder();
    void numbers_data();
    void numbers();
    void checkedReaders_data();
    void checkedReaders();
    void checkedCounts();
    void ports_data();
    void ports();
};

// The document is local, but QDom nodes are shared by reference, so the returned element and its
// children outlive it.
static QDomElement parse(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

void tst_xmlConfig::childrenInDocumentOrder()
{
    // Loose text and a comment stand between the elements, and the tags mix letter cases, to show
    // that neither disturbs the list.
    const QDomElement e = parse(QStringLiteral("<instrument>text<Name>A</Name><!-- c --><PERIOD>5</PERIOD>"
                                               "<name>B</name></instrument>"));
    QStringList seen;
    for (const QDomElement &child : xmlConfig::children(e))
        seen << xmlConfig::tag(child) + QLatin1Char('=') + child.text();
    // Only elements, in order, tags in lower case, values exact; a key given twice stays twice.
    QCOMPARE(seen, QStringList({ "name=A", "period=5", "name=B" }));
    // A null element, as a lookup that found nothing gives, is accepted and has no children.
    QVERIFY(xmlConfig::children(QDomElement()).isEmpty());
    // One key's text, as an instrument applying its keys in turn ends up with: the last.
    QCOMPARE(xmlConfig::childText(e, QStringLiteral("name")), QStringLiteral("B"));
    QCOMPARE(xmlConfig::childText(e, QStringLiteral("period")), QStringLiteral("5"));
    QVERIFY(xmlConfig::childText(e, QStringLiteral("interface")).isEmpty());
}

void tst_xmlConfig::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "1500" << 1500;
    QTest::newRow("negative") << "-3" << -3;
    // The base is fixed at ten. Guessing it from the prefix would read "010" as 8 and the next
    // row's "0x10" as 16.
    QTest::newRow("leading zero stays decimal") << "010" << 10;
    QTest::newRow("hexadecimal is not decimal") << "0x10" << 0;
    QTest::newRow("trailing letters") << "12abc" << 0;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("word") << "fast" << 0;
    QTest::newRow("empty") << "" << 0;
    // 99999999999 is above the largest int, 2147483647, and gives 0, not a wrapped or clipped
    // number.
    QTest::newRow("beyond int") << "99999999999" << 0;
}

void tst_xmlConfig::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const QDomElement e = parse(QStringLiteral("<period>%1</period>").arg(text));
    // The result 0 does not tell a refused text from a real zero; callers that must know use the
    // checked readers.
    QCOMPARE(xmlConfig::toInt(e), expected);
}

void tst_xmlConfig::checkedReaders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("positive"); // readPositiveMs with 777 to fall back on
    QTest::addColumn<int>("delay"); // readDelayMs, the same
    QTest::newRow("taken by both") << "1500" << 1500 << 1500;
    QTest::newRow("spaces around") << " 20 " << 20 << 20;
    QTest::newRow("one") << "1" << 1 << 1;
    // The one row where the readers differ: a delay may be 0, but a positive time may not.
    QTest::newRow("zero is no delay") << "0" << 777 << 0;
    QTest::newRow("negative") << "-1" << 777 << 777;
    QTest::newRow("word") << "soon" << 777 << 777;
    QTest::newRow("empty") << "" << 777 << 777;
    QTest::newRow("fraction") << "2.5" << 777 << 777;
    QTest::newRow("beyond int") << "99999999999" << 777 << 777;
}

void tst_xmlConfig::checkedReaders()
{
    QFETCH(QString, text);
    QFETCH(int, positive);
    QFETCH(int, delay);
    QDomDocument doc;
    // The layout matters: the tag stands on the second line after two spaces, and its closing
    // bracket is the tenth character there, which gives the place 2:10 expected below.
    doc.setContent(QStringLiteral("<instrument>\n  <Period>%1</Period>\n</instrument>").arg(text));
    const QDomElement e = doc.documentElement().firstChildElement();
    // Problems gathered by other rows would be listed too, so the report starts empty. Registering
    // the document under a name is done before reading, so that a refusal can be placed in it.
    configReport::clear();
    configReport::registerDocument(doc, QStringLiteral("config.xml"));

    const QString refused = QStringLiteral("Invalid period \"%1\", using 777 ms").arg(text);
    // A stale line from an earlier read must not survive a value that is taken.
    QString line = QStringLiteral("stale");
    QCOMPARE(xmlConfig::readPositiveMs(e, 777, &line), positive);
    // No row has 777 as its text, so getting 777 back means the value was refused.
    QCOMPARE(line, positive == 777 ? refused : QString());
    line = QStringLiteral("stale");
    QCOMPARE(xmlConfig::readDelayMs(e, 777, &line), delay);
    QCOMPARE(line, delay == 777 ? refused : QString());

    // The refusal reaches the check with the element's place (the same twice is one problem).
    QStringList reported;
    // Looking at the positive reader is enough: each text that the delay reader refuses is refused
    // by it too, with the same line. For "0" it alone refuses, so there is one problem in either
    // case.
    if (positive == 777)
        reported << QStringLiteral("config.xml:2:10: Period: ") + refused;
    QStringList seen;
    for (const configReport::problem &p : configReport::problems())
        seen << p.text();
    QCOMPARE(seen, reported);
    configReport::clear();
}

void tst_xmlConfig::checkedCounts()
{
    const QDomElement e = parse(QStringLiteral("<offlineafter>0</offlineafter>"));
    QString line;
    // 0 is below the lowest allowed 1, so the fallback 3 is returned, and the unit passed in ends
    // the line.
    QCOMPARE(xmlConfig::readChecked(e, 1, 3, QStringLiteral("failed polls"), &line), 3);
    QCOMPARE(line, QStringLiteral("Invalid offlineafter \"0\", using 3 failed polls"));
    // A lowest bound below zero takes every number.
    QCOMPARE(xmlConfig::readChecked(parse(QStringLiteral("<period>-5</period>")), std::numeric_limits<int>::min(), 0,
                 QStringLiteral("ms"), &line),
        -5);
    // The line still held the refusal of the first call, so an accepted value has to empty it.
    QVERIFY(line.isEmpty());
}

void tst_xmlConfig::ports_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // -1: refused
    QTest::addColumn<int>("zeroAllowed"); // where 0 lets the system choose
    QTest::newRow("lowest") << "1" << 1 << 1;
    QTest::newRow("highest") << "65535" << 65535 << 65535;
    QTest::newRow("spaces around") << " 5000 " << 5000 << 5000;
    QTest::newRow("zero") << "0" << -1 << 0;
    QTest::newRow("just above") << "65536" << -1 << -1;
    // 88000 - 65536 = 22464, a valid port, so the range must be checked before the number is
    // narrowed to 16 bits.
    QTest::newRow("would wrap to 22464") << "88000" << -1 << -1;
    QTest::newRow("minus one") << "-1" << -1 << -1;
    QTest::newRow("text") << "any" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void tst_xmlConfig::ports()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(int, zeroAllowed);
    const QDomElement e = parse(QStringLiteral("<port>%1</port>").arg(text));
    // Zero is refused unless the caller asks for it. A refusal is -1, which is no port number and
    // so cannot be mistaken for one.
    QCOMPARE(xmlConfig::toPort(e), port);
    QCOMPARE(xmlConfig::toPort(e, xmlConfig::zeroPort::anyFreePort), zeroAllowed);
}

QTEST_GUILESS_MAIN(tst_xmlConfig)
#include "tst_xmlConfig.moc"
