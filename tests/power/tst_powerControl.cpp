#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "captureDebugClient.h"
#include "xmlElement.h"
#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "gpioChipServer.h"
#include "instrument.h"
#include "interface.h"
#include "powerControl.h"

namespace
{

// One rule element for each script, in list order; that order gives the index in "Rule[0]" and
// later log lines.
QString rules(const QStringList &scripts)
{
    QString xml;
    for (const QString &s : scripts)
        xml += QStringLiteral("<rule><expression><![CDATA[%1]]></expression></rule>").arg(s);
    return xml;
}

// The "power" results in the order they were published.
QList<bool> powerStates(const QSignalSpy &spy)
{
    // Matches "power" as well as prefixed names such as "onepower", while "powerOnDuration" ends
    // differently and is left out.
    QList<bool> states;
    for (const QList<QVariant> &r : spy) {
        if (r.at(0).toString().endsWith(QLatin1String("power")))
            states.append(r.at(1).toBool());
    }
    return states;
}

// A power control fed by its own store, logging into a capture client.
struct powerRig {
    // The client is registered first, so that messages logged while the rig is being built, such
    // as an invalid interval, are captured.
    explicit powerRig(const QString &powerXml)
    {
        power.debug->registerWithClient(&log);
        power.configure(xmlElement(powerXml));
        power.setDataStore(&store);
    }
    // Members are destroyed from the bottom up, so power goes before the store and the client it
    // was given.
    datastore store;
    captureDebugClient log;
    powerControl power;
};

// The virtual installation's GPIO chip, on a thread of its own: the controller's
// side waits for each answer, as it waits for the kernel's.
struct chipOnThread {
    explicit chipOnThread(const QString &path)
    {
        QStringList names;
        for (int line = 0; line < 8; ++line)
            names << QStringLiteral("GPIO%1").arg(line);
        chip = new gpioChipServer(names);
        chip->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, chip, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(
            chip, [this, path]() { listening = chip->listen(path); }, Qt::BlockingQueuedConnection);
    }
    ~chipOnThread()
    {
        thread.quit();
        thread.wait();
    }
    // The line's level and whether a client holds it, as the chip sees them.
    QPair<bool, bool> line(int offset)
    {
        QPair<bool, bool> state;
        QMetaObject::invokeMethod(
            chip, [&]() { state = { chip->value(offset), chip->held(offset) }; }, Qt::BlockingQueuedConnection);
        return state;
    }
    QThread thread;
    gpioChipServer *chip;
    bool listening = false;
};

// Lets the test call the protected publishing entry point's owner directly.
class testInstrument : public instrument
{
public:
    using instrument::instrument;
};

} // namespace

// A sysfs GPIO tree in a temporary directory takes the pin's writes.
class tst_powerControl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void switchOffByRule();
    void timedCycle();
    void zeroOnIntervalDoesNotChatter_data();
    void zeroOnIntervalDoesNotChatter();
    void ruleOnlyCycle();
    void switchOffRefused();
    void twoRules();
    void brokenRules_data();
    void brokenRules();
    void noPin_data();
    void noPin();
    void startedOnceByFirstInstrument();
    void chipLine_data();
    void chipLine();

private:
    QByteArray pinValue() const;
    QString gpioFile(const QString &name) const { return root->filePath(QStringLiteral("sys/class/gpio/") + name); }

    // Replaced in init, which also removes the previous test's directory from disk.
    QScopedPointer<QTemporaryDir> root;
};

void tst_powerControl::initTestCase()
{
    // Queued connections and QSignalSpy look up argument types at run time, so the type has to be
    // registered first.
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
}

void tst_powerControl::init()
{
    // QtTest calls init before each test function and each data row, so no pin state carries over.
    root.reset(new QTemporaryDir());
    QVERIFY(root->isValid());
    // In sysfs, writing a pin number to export makes the kernel create the pin's directory; plain
    // files do not react, so gpio5 has to exist already.
    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("sys/class/gpio/gpio5")));
    for (const QString &f :
        { QStringLiteral("export"), QStringLiteral("gpio5/direction"), QStringLiteral("gpio5/value") }) {
        QFile file(gpioFile(f));
        // Opening for writing creates the empty file; the destructor closes it at the end of the
        // loop round.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    qputenv("HESTAVAR_SYSROOT", root->path().toLocal8Bit());
}

void tst_powerControl::chipLine_data()
{
    QTest::addColumn<QString>("power"); // inside the power element
    QTest::addColumn<int>("line"); // the line switched; -1 for none
    QTest::addColumn<bool>("levelOn"); // the line's level while the supply is on
    QTest::addColumn<QString>("logged"); // a part of a line logged, empty for none

    QTest::newRow("by offset") << "<chip>gpiochip0</chip><line>5</line>" << 5 << true << "";
    QTest::newRow("by name") << "<chip>gpiochip0</chip><line>GPIO7</line>" << 7 << true << "";
    QTest::newRow("by path") << "<chip>/dev/gpiochip0</chip><line>2</line>" << 2 << true << "";
    QTest::newRow("active low") << "<chip>gpiochip0</chip><line>3</line><invert>true</invert>" << 3 << false << "";
    QTest::newRow("the line wins over a pin") << "<pin>5</pin><chip>gpiochip0</chip><line>4</line>" << 4 << true << "";
    QTest::newRow("no line of that name")
        << "<chip>gpiochip0</chip><line>RELAY</line>" << -1 << true << "line RELAY - no line named \"RELAY\"";
    QTest::newRow("a line past the chip") << "<chip>gpiochip0</chip><line>40</line>" << -1 << true << "no line 40";
    QTest::newRow("no such chip") << "<chip>gpiochip9</chip><line>5</line>" << -1 << true << "cannot open";
    QTest::newRow("a chip without its line")
        << "<chip>gpiochip0</chip>" << -1 << true << "A GPIO chip needs both chip and line";
}

// The character device's line request, against the virtual installation's
// chip: the line is driven on at start and off at the switch-off, and held
// in between, as the kernel would hold it for the controller.
void tst_powerControl::chipLine()
{
    QFETCH(QString, power);
    QFETCH(int, line);
    QFETCH(bool, levelOn);
    QFETCH(QString, logged);

    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("dev")));
    chipOnThread chip(root->filePath(QStringLiteral("dev/gpiochip0")));
    QVERIFY(chip.listening);
    powerRig rig(QStringLiteral("<power>%1</power>").arg(power));
    QCOMPARE(rig.power.hasPin(), logged != QLatin1String("A GPIO chip needs both chip and line"));
    rig.power.start();
    rig.power.powerOff();
    rig.power.powerOn();
    const QString text = rig.log.texts().join(QLatin1Char('|'));
    if (!logged.isEmpty())
        QVERIFY2(text.contains(logged), qPrintable(text));
    for (int offset = 0; offset < 8; ++offset) {
        if (offset != line)
            QCOMPARE(chip.line(offset), qMakePair(false, false));
    }
    if (line < 0)
        return;
    QCOMPARE(chip.line(line), qMakePair(levelOn, true));
    rig.power.powerOff();
    QCOMPARE(chip.line(line), qMakePair(!levelOn, true));
    // The sysfs pin of the same element is left alone.
    QCOMPARE(pinValue(), QByteArray());
}

QByteArray tst_powerControl::pinValue() const
{
    QFile f(gpioFile(QStringLiteral("gpio5/value")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void tst_powerControl::switchOffByRule()
{
    powerRig rig(QStringLiteral("<power><pin>5</pin><off>%1</off></power>").arg(rules({ "x > 5" })));
    QSignalSpy results(&rig.power, &powerControl::resultAvailable);
    QSignalSpy on(&rig.power, &powerControl::powerIsOn);
    QSignalSpy off(&rig.power, &powerControl::powerIsOff);
    QVERIFY(results.isValid() && on.isValid() && off.isValid());

    rig.power.start();
    QCOMPARE(rig.log.texts(), QStringList({ "Pin 5", "Power system started", "Pin 5 - Power on" }));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), QVariantList({ QStringLiteral("power"), true }));
    QCOMPARE(pinValue(), QByteArray("1\n"));
    QCOMPARE(on.count(), 1);

    rig.log.clear();
    rig.store.store(QStringLiteral("x"), 1);
    // 1 > 5 is false: the rule ran (OK 1) with result 0 and the supply stays on.
    QCOMPARE(rig.log.texts(), QStringList({ "Rule[0] Result 0 - OK 1" }));
    QVERIFY(rig.power.isOn());

    rig.log.clear();
    rig.store.store(QStringLiteral("x"), 10);
    QCOMPARE(rig.log.texts(),
        QStringList({ "Rule[0] Result 1 - OK 1", "Power off condition rules matched", "Pin 5 - Power off" }));
    // Three in all: power on at start, then the duration, which is published before power off.
    QCOMPARE(results.count(), 3);
    QCOMPARE(results.at(1).at(0).toString(), QStringLiteral("powerOnDuration"));
    QCOMPARE(results.at(1).at(1).userType(), int(QMetaType::Int));
    QVERIFY(results.at(1).at(1).toInt() >= 0);
    QCOMPARE(results.at(2), QVariantList({ QStringLiteral("power"), false }));
    QCOMPARE(pinValue(), QByteArray("0\n"));
    QCOMPARE(off.count(), 1);

    // Off stays off, and while off no rule is looked at.
    rig.log.clear();
    // 20 > 5 would match again, so an empty log shows that the rule was not run.
    rig.store.store(QStringLiteral("x"), 20);
    QTest::qWait(300);
    QVERIFY(rig.log.texts().isEmpty());
    QCOMPARE(results.count(), 3);
    QVERIFY(!rig.power.isOn());
}

void tst_powerControl::timedCycle()
{
    // The 200 ms off interval ends well before the 600 ms on interval, so the next tick finds the
    // supply switched off.
    powerRig rig(QStringLiteral("<power><pin>5</pin><on><mode>1</mode><interval>600</interval></on>"
                                "<off><mode>0</mode><interval>200</interval></off></power>"));
    QSignalSpy results(&rig.power, &powerControl::resultAvailable);
    QVERIFY(results.isValid());
    rig.power.start();
    // On at start, off after the off interval, on again at the next tick, off again.
    QTRY_VERIFY_WITH_TIMEOUT(powerStates(results).size() >= 4, 15000);
    QCOMPARE(powerStates(results).mid(0, 4), QList<bool>({ true, false, true, false }));
}

void tst_powerControl::zeroOnIntervalDoesNotChatter_data()
{
    QTest::addColumn<QString>("interval");
    // A QTimer with interval 0 fires on each pass of the event loop, which would switch the supply
    // back on at once.
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("not a number") << "often";
}

void tst_powerControl::zeroOnIntervalDoesNotChatter()
{
    QFETCH(QString, interval);
    powerRig rig(QStringLiteral("<power><pin>5</pin><on><mode>1</mode><interval>%1</interval></on>"
                                "<off><mode>0</mode><interval>20</interval></off></power>")
            .arg(interval));
    QVERIFY2(rig.log.contains(QStringLiteral("Invalid interval \"%1\", using 600000 ms").arg(interval)),
        qPrintable(rig.log.texts().join('|')));
    QSignalSpy results(&rig.power, &powerControl::resultAvailable);
    QVERIFY(results.isValid());
    rig.power.start();
    // Off after its interval, then nothing until the standard power-on period.
    QTRY_COMPARE_WITH_TIMEOUT(powerStates(results), QList<bool>({ true, false }), 10000);
    QTest::qWait(300);
    QCOMPARE(powerStates(results), QList<bool>({ true, false }));
}

void tst_powerControl::ruleOnlyCycle()
{
    powerRig rig(QStringLiteral("<power><pin>5</pin><on><mode>1</mode><interval>800</interval></on>"
                                "<off><mode>4</mode><interval>100</interval>%1</off></power>")
            .arg(rules({ "stop" })));
    QSignalSpy on(&rig.power, &powerControl::powerIsOn);
    QSignalSpy off(&rig.power, &powerControl::powerIsOff);
    QVERIFY(on.isValid() && off.isValid());
    rig.power.start();
    QCOMPARE(on.count(), 1);
    // No timed switch-off in this mode.
    QTest::qWait(400);
    QCOMPARE(off.count(), 0);

    rig.store.store(QStringLiteral("stop"), true);
    QCOMPARE(off.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(on.count(), 2, 10000);
    QTest::qWait(400);
    QCOMPARE(off.count(), 1);
}

void tst_powerControl::switchOffRefused()
{
    // Off mode 0 without an on section: the matching rule is logged, yet the supply is not
    // switched off.
    powerRig rig(QStringLiteral("<power><pin>5</pin><off><mode>0</mode>%1</off></power>").arg(rules({ "1" })));
    QSignalSpy results(&rig.power, &powerControl::resultAvailable);
    QVERIFY(results.isValid());
    rig.power.start();
    rig.log.clear();
    rig.store.store(QStringLiteral("a"), 1);
    rig.store.store(QStringLiteral("b"), 2);
    QCOMPARE(rig.log.count(QStringLiteral("Power off condition rules matched")), 2);
    QCOMPARE(rig.log.count(QStringLiteral("Pin 5 - Power off")), 0);
    QCOMPARE(results.count(), 1);
    QVERIFY(rig.power.isOn());
}

void tst_powerControl::twoRules()
{
    datastore store;
    captureDebugClient log;
    powerControl power;
    power.debug->registerWithClient(&log);
    // Rules accumulate over several "power" elements.
    power.configure(xmlElement(QStringLiteral("<power><pin>5</pin><off>%1</off></power>").arg(rules({ "v > 100" }))));
    // The second element has no pin, and the pin from the first one stays in force.
    power.configure(xmlElement(QStringLiteral("<power><off>%1</off></power>").arg(rules({ "v > 1" }))));
    power.setDataStore(&store);
    QSignalSpy results(&power, &powerControl::resultAvailable);
    QVERIFY(results.isValid());
    power.start();
    log.clear();
    store.store(QStringLiteral("v"), 5);
    // 5 > 100 fails and 5 > 1 holds: one matching rule is enough. The numbering runs on across
    // both elements.
    QCOMPARE(log.texts(),
        QStringList({ "Rule[0] Result 0 - OK 1", "Rule[1] Result 1 - OK 1", "Power off condition rules matched",
            "Pin 5 - Power off" }));
    QCOMPARE(powerStates(results), QList<bool>({ true, false }));
}

void tst_powerControl::brokenRules_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("syntax error") << "v >"
                                  << "SyntaxError: Parse error";
    // The reason names powerControl's own limit of 50 ms, as nothing here sets one.
    QTest::newRow("endless loop") << "while (true) {}"
                                  << "evaluation stopped after 50 ms";
}

void tst_powerControl::brokenRules()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    powerRig rig(QStringLiteral("<power><pin>5</pin><off>%1</off></power>").arg(rules({ script })));
    rig.power.start();
    rig.log.clear();
    rig.store.store(QStringLiteral("v"), 1);
    rig.store.store(QStringLiteral("v"), 2);
    const QString failed = QStringLiteral("Rule[0] failed - ") + reason;
    // The same lines twice: a failed rule is not disabled but run again at the next stored value,
    // and a failure counts as no match.
    QCOMPARE(rig.log.texts(), QStringList({ "Rule[0] Result 0 - OK 0", failed, "Rule[0] Result 0 - OK 0", failed }));
    QVERIFY(rig.power.isOn());
}

void tst_powerControl::noPin_data()
{
    QTest::addColumn<QString>("pinXml");
    QTest::addColumn<QStringList>("expected");
    // -1 stands for no pin; the power system still reports itself started.
    const QStringList started = { "Pin -1", "Power system started" };
    QTest::newRow("absent") << "" << started;
    // A pin that cannot be read as a number must not fall back to GPIO 0.
    QTest::newRow("name") << "<pin>GPIO17</pin>"
                          << QStringList({ "Invalid pin \"GPIO17\", no supply switch" }) + started;
    QTest::newRow("empty") << "<pin></pin>" << QStringList({ "Invalid pin \"\", no supply switch" }) + started;
    QTest::newRow("negative") << "<pin>-3</pin>" << QStringList({ "Invalid pin \"-3\", no supply switch" }) + started;
}

void tst_powerControl::noPin()
{
    QFETCH(QString, pinXml);
    QFETCH(QStringList, expected);
    powerRig rig(QStringLiteral("<power>%1<on><mode>1</mode></on><off>%2</off></power>").arg(pinXml, rules({ "1" })));
    QVERIFY(!rig.power.hasPin());
    QSignalSpy results(&rig.power, &powerControl::resultAvailable);
    QVERIFY(results.isValid());
    rig.power.start();
    // The rule "1" would match, but without a pin no rule line may appear in the log; powerOff
    // called directly must stay silent too.
    rig.store.store(QStringLiteral("v"), 1);
    rig.power.powerOff();
    QCOMPARE(rig.log.texts(), expected);
    QCOMPARE(results.count(), 0);
    QFile exportFile(gpioFile(QStringLiteral("export")));
    QVERIFY(exportFile.open(QIODevice::ReadOnly));
    // An empty export file shows that no GPIO was requested.
    QCOMPARE(exportFile.readAll(), QByteArray());
}

void tst_powerControl::startedOnceByFirstInstrument()
{
    datastore store;
    store.store(QStringLiteral("a"), 3);
    QList<interface *> ifaces;
    interface iface;
    captureDebugClient log;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(QStringLiteral("<interface><name>bus</name><power><pin>5</pin></power></interface>")));
    ifaces.append(&iface);

    // The rule comes with the second instrument, after the first one handed the store over.
    testInstrument first(&store, &ifaces);
    first.configure(xmlElement(QStringLiteral("<instrument><dataprepend>one</dataprepend><interface>bus</interface>"
                                              "</instrument>")));
    testInstrument second(&store, &ifaces);
    second.configure(xmlElement(QStringLiteral("<instrument><dataprepend>two</dataprepend><interface>bus</interface>"
                                               "<power><off>%1</off></power></instrument>")
            .arg(rules({ "a + b > 5" }))));
    QSignalSpy firstResults(&first, &instrument::resultAvailable);
    QSignalSpy secondResults(&second, &instrument::resultAvailable);
    QVERIFY(firstResults.isValid() && secondResults.isValid());

    QVERIFY(!iface.power->isStarted());
    first.prepareStart(QThread::currentThread());
    second.prepareStart(QThread::currentThread());
    QCOMPARE(log.count(QStringLiteral("Power system started")), 1);
    // Every instrument on the interface publishes its power results under its prefix.
    QCOMPARE(firstResults.count(), 1);
    QCOMPARE(firstResults.at(0), QVariantList({ QStringLiteral("onepower"), true }));
    QCOMPARE(secondResults.at(0), QVariantList({ QStringLiteral("twopower"), true }));

    // The rule sees the store's value of a, so it was handed the store before start.
    store.store(QStringLiteral("b"), 3);
    QCOMPARE(log.count(QStringLiteral("Rule[0] Result 1 - OK 1")), 1);
    QCOMPARE(powerStates(firstResults), QList<bool>({ true, false }));
    QCOMPARE(firstResults.at(1).at(0).toString(), QStringLiteral("onepowerOnDuration"));
}

QTEST_GUILESS_MAIN(tst_powerControl)
#include "tst_powerControl.moc"
