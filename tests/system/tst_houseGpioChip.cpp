#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonObject>
#include <QTest>

#include "virtualInstallation.h"

// The supply switch of a card's bus through a line of the simulator's GPIO
// chip, beside the other card's switch through a sysfs pin with the same
// off-rule: both go on when their card starts and off when the room
// thermostat closes. The chip line is judged from the simulator's lines, the
// pin from the file the controller writes.
class tst_houseGpioChip : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chipLineSwitchesAsThePinDoes_data();
    void chipLineSwitchesAsThePinDoes();
};

namespace
{

const int sysfsPin = 18;

// Puts `power` (an XML fragment) into the interface named `name`.
bool addPower(QDomDocument &doc, const QString &name, const QString &power)
{
    QDomDocument fragment;
    if (!fragment.setContent(power))
        return false;
    const QDomNodeList interfaces = doc.elementsByTagName(QStringLiteral("interface"));
    for (int i = 0; i < interfaces.size(); ++i) {
        QDomElement e = interfaces.at(i).toElement();
        if (e.firstChildElement(QStringLiteral("name")).text() == name) {
            e.appendChild(doc.importNode(fragment.documentElement(), true));
            return true;
        }
    }
    return false;
}

QString pinValue(const QString &sysroot)
{
    QFile f(QStringLiteral("%1/sys/class/gpio/gpio%2/value").arg(sysroot).arg(sysfsPin));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QStringLiteral("(none)");
}

bool isGpio(const QJsonObject &o, bool on)
{
    return o.value(QStringLiteral("event")) == QStringLiteral("gpio") && o.value(QStringLiteral("on")).toBool() == on;
}

} // namespace

void tst_houseGpioChip::chipLineSwitchesAsThePinDoes_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("offset");

    QTest::newRow("by offset") << "gpiochip0" << "17" << 17;
    QTest::newRow("by name") << "gpiochip0" << "GPIO21" << 21;
    QTest::newRow("chip as a path") << "/dev/gpiochip0" << "5" << 5;
}

void tst_houseGpioChip::chipLineSwitchesAsThePinDoes()
{
    QFETCH(QString, chip);
    QFETCH(QString, line);
    QFETCH(int, offset);

    virtualInstallation house;
    QVERIFY2(
        house.prepare({}, virtualInstallation::neverOn(), virtualInstallation::neverOn()), qPrintable(house.error()));
    const QString rule
        = QStringLiteral("<off><rule><expression>thermostatPower1Sense &gt; 0</expression></rule></off>");
    const QString config = house.directory() + QStringLiteral("/config.xml");
    QFile file(config);
    QDomDocument doc;
    QVERIFY(file.open(QIODevice::ReadOnly) && doc.setContent(&file));
    file.close();
    QVERIFY(addPower(doc, QStringLiteral("bus1"),
        QStringLiteral("<power><chip>%1</chip><line>%2</line>%3</power>").arg(chip, line, rule)));
    QVERIFY(addPower(
        doc, QStringLiteral("bus2"), QStringLiteral("<power><pin>%1</pin>%2</power>").arg(sysfsPin).arg(rule)));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(doc.toByteArray()) > 0);
    file.close();

    // What the kernel would offer: the chip's device, and the pin's folder once exported.
    const QString sysroot = house.directory() + QStringLiteral("/sysroot");
    QVERIFY(QDir().mkpath(sysroot + QStringLiteral("/dev")));
    QVERIFY(QDir().mkpath(QStringLiteral("%1/sys/class/gpio/gpio%2").arg(sysroot).arg(sysfsPin)));
    QVERIFY2(house.startSimulator({ QStringLiteral("--gpio-chip"), sysroot + QStringLiteral("/dev/gpiochip0") }),
        qPrintable(house.error()));
    QVERIFY(house.command(QStringLiteral("thermostat room open")) >= 0);
    QVERIFY2(house.startController(), qPrintable(house.error()));

    const int on = house.waitFor([](const QJsonObject &o) { return isGpio(o, true); }, 30000);
    QVERIFY2(on >= 0, "no GPIO line of the chip went on at the start");
    QCOMPARE(house.events().at(on).value(QStringLiteral("line")).toInt(), offset);
    QTRY_COMPARE_WITH_TIMEOUT(pinValue(sysroot), QStringLiteral("1"), 10000);

    // Both stay on while the rule does not match.
    QTest::qWait(2000);
    QCOMPARE(pinValue(sysroot), QStringLiteral("1"));
    const int closed = house.command(QStringLiteral("thermostat room closed"));
    QVERIFY(closed >= 0);
    const int off = house.waitFor([](const QJsonObject &o) { return isGpio(o, false); }, 20000, on);
    QVERIFY2(off > closed, "the chip line did not stay on until the rule matched, or never went off");
    QCOMPARE(house.events().at(off).value(QStringLiteral("line")).toInt(), offset);
    QTRY_COMPARE_WITH_TIMEOUT(pinValue(sysroot), QStringLiteral("0"), 10000);

    // No other line of the chip was touched.
    for (const QJsonObject &o : house.events(QStringLiteral("gpio")))
        QCOMPARE(o.value(QStringLiteral("line")).toInt(), offset);
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseGpioChip)
#include "tst_houseGpioChip.moc"
