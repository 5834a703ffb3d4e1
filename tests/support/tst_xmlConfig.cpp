#include <QDomDocument>
#include <QTest>

#include "xmlConfig.h"

class tst_xmlConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childrenInDocumentOrder();
    void numbers_data();
    void numbers();
    void ports_data();
    void ports();
};

static QDomElement parse(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

void tst_xmlConfig::childrenInDocumentOrder()
{
    const QDomElement e = parse(QStringLiteral("<instrument>text<Name>A</Name><!-- c --><PERIOD>5</PERIOD>"
                                               "<name>B</name></instrument>"));
    QStringList seen;
    for (const QDomElement &child : xmlConfig::children(e))
        seen << xmlConfig::tag(child) + QLatin1Char('=') + child.text();
    // Only elements, in order, tags in lower case, values exact; a key given twice stays twice.
    QCOMPARE(seen, QStringList({ "name=A", "period=5", "name=B" }));
    QVERIFY(xmlConfig::children(QDomElement()).isEmpty());
}

void tst_xmlConfig::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "1500" << 1500;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("leading zero stays decimal") << "010" << 10;
    QTest::newRow("hexadecimal is not decimal") << "0x10" << 0;
    QTest::newRow("trailing letters") << "12abc" << 0;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("word") << "fast" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("beyond int") << "99999999999" << 0;
}

void tst_xmlConfig::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const QDomElement e = parse(QStringLiteral("<period>%1</period>").arg(text));
    QCOMPARE(xmlConfig::toInt(e), expected);
    // Periods: anything but a positive number keeps what was there.
    QCOMPARE(xmlConfig::toPositiveInt(e, 777), expected > 0 ? expected : 777);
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
    QCOMPARE(xmlConfig::toPort(e), port);
    QCOMPARE(xmlConfig::toPort(e, xmlConfig::zeroPort::anyFreePort), zeroAllowed);
}

QTEST_GUILESS_MAIN(tst_xmlConfig)
#include "tst_xmlConfig.moc"
