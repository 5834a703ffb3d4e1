/*
 * Checks how the assembler turns a configuration file into interfaces, instruments and settings,
 * and how it starts and stops instruments on threads. Each test writes a small file into a
 * temporary directory, hands it to configureSystem() and reads the resulting lists, the captured
 * log, the problem report or the window. The threading tests add probe instruments by hand,
 * because these record the thread on which their slots ran. Such a test has to call stopThreads()
 * before its probes go out of scope.
 */
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include "captureDebugClient.h"
#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "instrument.h"
#include "interface.h"
#include "mainWindow.h"
#include "timer.h"

// Records on which thread its slots run.
class probeInstrument : public instrument
{
    Q_OBJECT
public:
    probeInstrument(datastore *store) : instrument(store, nullptr)
    {
        debug->configure(QStringLiteral("Probe"), 10000, -1);
    }
    // Written on the instrument's thread and polled from the test's thread, hence atomic.
    std::atomic<QThread *> startedOn { nullptr };
    std::atomic<QThread *> stoppedOn { nullptr };
    // A stop that takes a while, as a card switching its relays off over a slow bus.
    unsigned long stopMs = 0;

public Q_SLOTS:
    void start() override { startedOn = QThread::currentThread(); }
    void stop() override
    {
        // The sleep comes before the record, so a stopThreads() that returned too early would
        // leave stoppedOn null and be noticed.
        QThread::msleep(stopMs);
        stoppedOn = QThread::currentThread();
    }
};

class tst_eventLoop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void refusedFiles_data();
    void refusedFiles();
    void emptyFileNameReadsConfigXml();
    void elementKinds_data();
    void elementKinds();
    void historyElementIsKept();
    void readKeysArePublished_data();
    void readKeysArePublished();
    void logTreeAndStartOrder();
    void clockFormat_data();
    void clockFormat();
    void instrumentsRunAndStopOnTheirOwnThreads();

private:
    QString writeConfig(const QByteArray &content);

    QTemporaryDir *dir = nullptr;
    datastore *store = nullptr;
    debugComponent *root = nullptr;
    captureDebugClient *log = nullptr;
    timer *water = nullptr;
    timer *heat = nullptr;
    mainWindow *window = nullptr;
};

// QtTest calls this before each test function and again for each data row, so no log line, store
// value or file carries over from one row to the next.
void tst_eventLoop::init()
{
    dir = new QTemporaryDir();
    store = new datastore();
    root = new debugComponent();
    root->configure(QStringLiteral("Heating Control System"), 0, -1);
    log = new captureDebugClient();
    // Registered before any assembler exists, so the log catches the messages from the start of
    // loading.
    root->registerWithClient(log);
    // The window's control page works the two schedules, so it needs real ones.
    water = new timer(store, QStringLiteral("waterTimer"), QString());
    heat = new timer(store, QStringLiteral("heatTimer"), QString());
    window = new mainWindow(store, water, heat);
}

// Goes backwards through init(): the window goes before the timers and the store it was given, and
// the root before the log client registered with it. Deleting the directory last also removes the
// files written into it.
void tst_eventLoop::cleanup()
{
    delete window;
    delete heat;
    delete water;
    delete store;
    delete root;
    delete log;
    delete dir;
}

// Replaces the config.xml of an earlier call in the same test, as WriteOnly truncates. The file is
// closed when f goes out of scope, so the caller can have it read at once.
QString tst_eventLoop::writeConfig(const QByteArray &content)
{
    const QString path = dir->filePath(QStringLiteral("config.xml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

void tst_eventLoop::refusedFiles_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the path: nothing, a file or a directory
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "nothing" << QByteArray() << "Could not open file.";
    QTest::newRow("a directory") << "directory" << QByteArray() << "Could not open file.";
    QTest::newRow("empty") << "file" << QByteArray() << "Parse error at line 1, column 0: Premature end of document.";
    QTest::newRow("not well formed") << "file" << QByteArray("<telemetrydevice>\n<instrument>\n</telemetrydevice>")
                                     << "Parse error at line 3, column 18: Opening and ending tag mismatch.";
    // Column 21 is the end of the XML declaration, so the declaration is what gets reported, not
    // the 50000 nested elements behind it.
    QTest::newRow("bad declaration before deep nesting")
        << "file"
        << "<?xml version=\"1/0\"?>" + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000)
        << "Parse error at line 1, column 21: Unsupported XML version.";
    // The document element's name must match in letter case, unlike the tags below it, which
    // elementKinds() accepts in any case.
    QTest::newRow("foreign document") << "file"
                                      << QByteArray("<TelemetryDevice><instrument type=\"valve\"/></TelemetryDevice>")
                                      << "This is not a telemetry device configuration file.";
}

void tst_eventLoop::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QString path = dir->filePath(QStringLiteral("config.xml"));
    if (kind == QLatin1String("file"))
        path = writeConfig(content);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(path));

    eventLoop assembler(store, root, window, nullptr, nullptr);
    QVERIFY(!assembler.configureSystem(path));
    const QStringList texts = log->texts();
    // Skips whatever was logged up to the loading message. The rest must match exactly, so a
    // refused file gives one reason and no further messages.
    QCOMPARE(texts.mid(texts.indexOf(QStringLiteral("Loading configuration...")) + 1),
        QStringList({ QStringLiteral("Trying %1...").arg(path), message }));
    QVERIFY(assembler.instruments().isEmpty());
    QVERIFY(assembler.interfaces().isEmpty());
    QVERIFY(assembler.samplers().isEmpty());
}

void tst_eventLoop::emptyFileNameReadsConfigXml()
{
    writeConfig("<telemetrydevice/>");
    const QString before = QDir::currentPath();
    // The default name is relative, so it is looked up in the working directory, which has to be
    // the temporary one for this call.
    QVERIFY(QDir::setCurrent(dir->path()));
    eventLoop assembler(store, root, window, nullptr, nullptr);
    const bool loaded = assembler.configureSystem(QString());
    // Restored before the result is verified: a failing QVERIFY returns at once and would leave
    // the process in a directory that cleanup() deletes.
    QDir::setCurrent(before);
    QVERIFY(loaded);
    QCOMPARE(log->texts(),
        QStringList({ "Loading configuration...", "No configuration file provided.", "Trying config.xml...",
            "Loaded configuration file." }));
}

void tst_eventLoop::elementKinds_data()
{
    QTest::addColumn<QByteArray>("body"); // the children of the document element
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<int>("instruments");
    QTest::addColumn<bool>("firstInstrumentHasInterface");

    const QByteArray bus = "<interface type=\"i2c\"><name>bus1</name><device>/nonexistent/i2c-1</device></interface>";
    const QByteArray card = "<instrument type=\"boilerswitchboard\"><interface>bus1</interface></instrument>";
    QTest::newRow("tags and instrument types in any case")
        << QByteArray("<INTERFACE type=\"I2C\"><name>bus1</name></INTERFACE><Instrument type=\"Valve\"/>") << 1 << 1
        << false;
    // Interfaces are looked up by name while the elements are read in order. With the card first,
    // as in the next row, the interface does not exist yet and the card gets none, though both are
    // still created.
    QTest::newRow("interface before the instrument that names it") << bus + card << 1 << 1 << true;
    QTest::newRow("instrument before its interface gets none") << card + bus << 1 << 1 << false;
    QTest::newRow("missing type, unknown type, text and comments")
        << QByteArray("<instrument/><interface type=\"usb\"/>text<!-- note --><sampler/>") << 0 << 0 << false;
}

void tst_eventLoop::elementKinds()
{
    QFETCH(QByteArray, body);
    QFETCH(int, interfaces);
    QFETCH(int, instruments);
    QFETCH(bool, firstInstrumentHasInterface);

    eventLoop assembler(store, root, window, nullptr, nullptr);
    QVERIFY(assembler.configureSystem(writeConfig("<telemetrydevice>" + body + "</telemetrydevice>")));
    QCOMPARE(assembler.interfaces().size(), interfaces);
    QCOMPARE(assembler.instruments().size(), instruments);
    // first() must not be called on an empty list, so rows without either kind skip the link
    // check.
    if (instruments > 0 && interfaces > 0) {
        // The instrument that uses an interface holds its log component.
        const bool linked = assembler.instruments().first()->debug->childComponents().contains(
            assembler.interfaces().first()->debug.get());
        QCOMPARE(linked, firstInstrumentHasInterface);
    }
}

// The History tab's names come from their own element, which is no unknown element.
void tst_eventLoop::historyElementIsKept()
{
    eventLoop assembler(store, root, window, nullptr, nullptr);
    const QString path = writeConfig("<telemetrydevice><history><airname>Cellar</airname></history></telemetrydevice>");
    QVERIFY(assembler.configureSystem(path));
    QVERIFY(configReport::takeProblemsIn(path).isEmpty());
    QCOMPARE(assembler.historyElement().firstChildElement(QStringLiteral("airname")).text(), QStringLiteral("Cellar"));

    eventLoop without(store, root, window, nullptr, nullptr);
    // A file without the element still loads, and the history element is then null rather than an
    // empty one.
    QVERIFY(without.configureSystem(writeConfig("<telemetrydevice/>")));
    QVERIFY(without.historyElement().isNull());
}

void tst_eventLoop::readKeysArePublished_data()
{
    QTest::addColumn<QByteArray>("logic"); // the children of the control logic's element
    QTest::addColumn<QStringList>("unpublished");
    QTest::addColumn<bool>("mirror"); // a nativetransfer instrument is configured

    // The first key differs in letter case from the published one, and the flow keys are parted by
    // a comma here but by a space in a later row.
    const QByteArray all = "<heatstat>card1power1sense</heatstat><tankstat>card1Power2Sense</tankstat>"
                           "<pressureok>card1Prs1OK</pressureok><boilersense>card1Power2Sense</boilersense>"
                           "<frostkey>returntemperature</frostkey><flowkeys>card1Flowrate1, card1Flowrate2</flowkeys>";
    QTest::newRow("all published, in any letter case") << all << QStringList() << false;
    QTest::newRow("a typo") << QByteArray("<pressureok>card1Prs1OKAY</pressureok>") << QStringList { "card1Prs1OKAY" }
                            << false;
    QTest::newRow("one of the flow keys") << QByteArray("<flowkeys>card1Flowrate1 card1Flowrate3</flowkeys>")
                                          << QStringList { "card1Flowrate3" } << false;
    QTest::newRow("a card that is not configured")
        << QByteArray("<heatstat>thermostatPower1Sense</heatstat>") << QStringList { "thermostatPower1Sense" } << false;
    // The key is still reported when a mirror is configured; the test then expects a warning
    // instead of an error.
    QTest::newRow("a mirror may publish it")
        << QByteArray("<frostkey>pipe</frostkey>") << QStringList { "pipe" } << true;
}

// Every key the logic reads is looked up among the keys the configured
// instruments declare; a mirror of another controller turns an error into a warning.
void tst_eventLoop::readKeysArePublished()
{
    QFETCH(QByteArray, logic);
    QFETCH(QStringList, unpublished);
    QFETCH(bool, mirror);

    // The report is reached through static calls and outlives a single assembler, so it is emptied
    // before the run and again at the end, to keep these problems away from other tests.
    configReport::clear();
    eventLoop assembler(store, root, window, nullptr, nullptr);
    assembler.setCheckOnly(true);
    // The two instruments supply the published keys: the prefix card1 gives names such as
    // card1Power1Sense, and the prefix return gives returntemperature.
    QVERIFY(assembler.configureSystem(writeConfig(
        "<telemetrydevice><instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend></instrument>"
        "<instrument type=\"ds18b20\"><dataprepend>return</dataprepend></instrument>"
        + QByteArray(mirror ? "<instrument type=\"nativetransfer\"/>" : "") + "<instrument type=\"controllogic\">"
        + logic + "</instrument></telemetrydevice>")));
    QStringList found;
    for (const configReport::problem &p : configReport::problems()) {
        if (!p.message.contains(QLatin1String("is published by no configured instrument")))
            continue;
        QCOMPARE(p.warning, mirror);
        // Takes the text between the first two double quotes of the message, which is the key,
        // such as pipe.
        found.append(p.message.section(QLatin1Char('"'), 1, 1));
    }
    QCOMPARE(found, unpublished);
    configReport::clear();
}

void tst_eventLoop::clockFormat_data()
{
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("default") << QByteArray("<screen/>") << "^\\w{3} \\d+ \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [ap]m$";
    QTest::newRow("12 hours") << QByteArray("<screen><clock24>0</clock24></screen>")
                              << "^\\w{3} \\d+ \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [ap]m$";
    // The patterns are anchored at both ends, so this one fails if am or pm follows the seconds,
    // and the 12-hour one fails without it.
    QTest::newRow("24 hours") << QByteArray("<screen><clock24>1</clock24></screen>")
                              << "^\\w{3} \\d+ \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d$";
}

// <screen><clock24> chooses the clock's form on the window the assembler was given.
void tst_eventLoop::clockFormat()
{
    QFETCH(QByteArray, screen);
    QFETCH(QString, pattern);
    eventLoop assembler(store, root, window, nullptr, nullptr);
    QVERIFY(assembler.configureSystem(writeConfig("<telemetrydevice>" + screen + "</telemetrydevice>")));
    auto *clock = window->findChild<QLabel *>(QStringLiteral("clockLabel"));
    QVERIFY(clock);
    // The label shows this placeholder until the clock first writes the time, so the format cannot
    // be checked earlier.
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != QStringLiteral("Hello World!"), 5000);
    QVERIFY2(QRegularExpression(pattern).match(clock->text()).hasMatch(), qPrintable(clock->text()));
}

void tst_eventLoop::logTreeAndStartOrder()
{
    eventLoop assembler(store, root, window, nullptr, nullptr);
    probeInstrument first(store), second(store);
    // Added with a null element, since the probes have no configuration of their own.
    assembler.addInstrument(QDomElement(), &first);
    assembler.addInstrument(QDomElement(), &second);

    const QString path
        = writeConfig("<telemetrydevice><Unknown/><interface type=\"nosuch\"/>"
                      "<sampler type=\"ThingsBoardJSON\"/><instrument type=\"nosuch\"/></telemetrydevice>");
    // Four elements that create nothing do not make the load fail. The instrument count below
    // stays at the two probes added by hand.
    QVERIFY(assembler.configureSystem(path));
    QVERIFY(log->contains(QStringLiteral("Loaded configuration file.")));
    QCOMPARE(assembler.instruments().size(), 2);
    QVERIFY(assembler.samplers().isEmpty());

    QStringList tree;
    for (debugComponent *c : root->childComponents())
        tree << c->name();
    // Only the last two children are compared, so other components may be registered ahead of
    // them.
    QCOMPARE(tree.mid(tree.size() - 2), QStringList({ "Samplers", "Instruments" }));
    debugComponent *instruments = root->childComponents().last();
    QCOMPARE(instruments->childComponents(), QList<debugComponent *>({ first.debug.get(), second.debug.get() }));
    // Children attached below the root are registered with the root's clients.
    QVERIFY(first.debug->clients().contains(log));

    log->clear();
    assembler.start();
    // The start messages follow the order of adding. The start slots themselves run on other
    // threads, so the test has to wait for both below.
    QCOMPARE(
        log->texts().mid(0, 3), QStringList({ "Starting system", "Starting instrument 0", "Starting instrument 1" }));
    QTRY_VERIFY_WITH_TIMEOUT(first.startedOn && second.startedOn, 10000);
    // The probes live on this stack frame, so their threads must have ended before the function
    // returns.
    assembler.stopThreads();
}

void tst_eventLoop::instrumentsRunAndStopOnTheirOwnThreads()
{
    eventLoop assembler(store, root, window, nullptr, nullptr);
    probeInstrument a(store), b(store);
    // Set before start(), because this plain field is later read on the instrument's thread.
    a.stopMs = 150;
    assembler.addInstrument(QDomElement(), &a);
    assembler.addInstrument(QDomElement(), &b);
    assembler.start();
    QTRY_VERIFY_WITH_TIMEOUT(a.startedOn && b.startedOn, 10000);
    QThread *threadA = a.startedOn;
    QVERIFY(threadA != QThread::currentThread());
    QVERIFY(threadA != b.startedOn.load());
    // The object itself was moved to that thread, so queued calls to its slots are delivered there
    // too.
    QCOMPARE(a.thread(), threadA);
    std::atomic<bool> finishedA { false };
    // A direct connection runs the lambda on the thread that emits finished. A queued one would
    // wait for this thread's event loop, and the flag could still be false right after
    // stopThreads().
    connect(threadA, &QThread::finished, threadA, [&finishedA]() { finishedA = true; }, Qt::DirectConnection);

    // The orderly stop returns only when every unit has stopped and its thread
    // has ended: only then may the units be released.
    assembler.stopThreads();
    // stop() has to run on the instrument's own thread, not on the one that called stopThreads().
    QCOMPARE(a.stoppedOn.load(), threadA);
    QVERIFY(b.stoppedOn.load() != nullptr);
    QVERIFY(finishedA);
}

QTEST_MAIN(tst_eventLoop)
#include "tst_eventLoop.moc"
