/*
 * Tests how configReport ties a configuration problem to a place in a file. Each test parses XML
 * from memory, registers the document under a made-up path and then compares the texts that
 * problems() gives back. The reports live in state shared by the whole process, so init() clears
 * it before each test. One test adds problems directly; the other lets them arise from keys that
 * no declareKeys() call named.
 */
#include <QDomDocument>
#include <QTest>

#include "configReport.h"

class tst_configReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void problemsCarryFileLineAndElement();
    void unknownKeysAreWhatNoReaderDeclared();
};

namespace
{

QDomDocument parsed(const QByteArray &xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc;
}

} // namespace

void tst_configReport::init()
{
    configReport::clear();
}

void tst_configReport::problemsCarryFileLineAndElement()
{
    const QDomDocument doc = parsed("<telemetrydevice>\n"
                                    "  <instrument type=\"bme280\">\n"
                                    "    <period>0</period>\n"
                                    "  </instrument>\n"
                                    "</telemetrydevice>\n");
    configReport::registerDocument(doc, QStringLiteral("/etc/heating/config.xml"));
    const QDomElement period = doc.documentElement().firstChildElement().firstChildElement();
    configReport::add(period, QStringLiteral("Invalid period \"0\", using 1000 ms"));
    // A parser's failure leaves no element to point at, so file, line and column are handed over
    // as numbers.
    configReport::addInFile(
        QStringLiteral("/etc/heating/heatTimer.xml"), 4, 2, QStringLiteral("Opening and ending tag mismatch"));
    const QList<configReport::problem> all = configReport::problems();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).text(),
        QStringLiteral("/etc/heating/config.xml:3:12: instrument type=\"bme280\" > period: Invalid period \"0\", using "
                       "1000 ms"));
    QCOMPARE(all.at(1).text(), QStringLiteral("/etc/heating/heatTimer.xml:4:2: Opening and ending tag mismatch"));
    configReport::clear();
    QVERIFY(configReport::problems().isEmpty());

    // An element of a document read from no file is nobody's problem here.
    const QDomDocument memory = parsed("<period><daymask>x</daymask></period>");
    configReport::add(memory.documentElement(), QStringLiteral("Ignored"));
    configReport::declareKeys(memory.documentElement(), { QStringLiteral("title") });
    QVERIFY(configReport::problems().isEmpty());
}

void tst_configReport::unknownKeysAreWhatNoReaderDeclared()
{
    const QDomDocument doc = parsed("<telemetrydevice>\n"
                                    "  <instrument type=\"ds18b20\">\n"
                                    "    <Name>flow</Name>\n"
                                    "    <device>28-1</device>\n"
                                    "    <perod>5000</perod>\n"
                                    "    <boilersense>x</boilersense>\n"
                                    "  </instrument>\n"
                                    "</telemetrydevice>\n");
    configReport::registerDocument(doc, QStringLiteral("config.xml"));
    const QDomElement sensor = doc.documentElement().firstChildElement();
    // The base class and the subclass each declare what they read.
    configReport::declareKeys(sensor, { QStringLiteral("name"), QStringLiteral("interface") });
    configReport::declareKeys(
        sensor, { QStringLiteral("device"), QStringLiteral("period"), QStringLiteral("boilersense") });
    // Declarations for one element add up, so unknown keys can be told only after the last of
    // them. Judged after the first call alone, device and boilersense would count as unknown too.
    const QList<configReport::problem> all = configReport::problems();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.at(0).text(),
        QStringLiteral("config.xml:5:11: instrument type=\"ds18b20\" > perod: Unknown key \"perod\""));
}

QTEST_GUILESS_MAIN(tst_configReport)
#include "tst_configReport.moc"
