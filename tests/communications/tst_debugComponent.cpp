/*
 * Exercises a tree of log sources and the clients that receive from it. A typical test creates
 * components and a capturing client, links them with registerWithClient or addChild, logs, and
 * compares the texts, levels or encoded registrations that arrived. Clients are handed down the
 * tree, while a message goes straight from its component to the clients that component holds. The
 * data slots supply rows to the tests they are named after, and the last two tests share one
 * client between several threads.
 */
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>

#include "captureDebugClient.h"
#include "debugClient.h"
#include "debugComponent.h"

class tst_debugComponent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levelResolution_data();
    void levelResolution();
    void clientLevelFilter_data();
    void clientLevelFilter();
    void disabledComponentLogsNothing();
    void subtreeRegistersParentsFirst();
    void lateClientReachesWholeSubtree();
    void registeringTwice();
    void messagesBeforeJoiningReachTheTree();
    void parentIdentityInRegistrations();
    void destroyedComponentsLeaveTheTree();
    void messageGoesOnlyToOwnClients();
    void logStdOutSplitsLines();
    void socketErrors_data();
    void socketErrors();
    void concurrentLogging();
    void registrationsFromSeveralThreadsWhileLogging();

private:
    static QStringList registeredNames(const debugClient &client);
};

// Decodes the client's stored registrations in arrival order, so comparing the result checks both
// who registered and in what sequence. An entry that does not parse is left out and shows up as a
// missing name in the comparison.
QStringList tst_debugComponent::registeredNames(const debugClient &client)
{
    QStringList names;
    for (const QByteArray &encoded : client.registrations()) {
        debugMessage m;
        if (m.parseMessage(encoded))
            names << m.componentName;
    }
    return names;
}

// A level of -1 means "not set": the call's level is used first, then the component's, then 0.
// Zero is a real level, so a call with 0 on a component at 2 must give 0 and not fall through to
// 2.
void tst_debugComponent::levelResolution_data()
{
    QTest::addColumn<int>("componentLevel");
    QTest::addColumn<int>("callLevel");
    QTest::addColumn<unsigned int>("expected");
    QTest::newRow("both -1 gives 0") << -1 << -1 << 0u;
    QTest::newRow("component level 2") << 2 << -1 << 2u;
    QTest::newRow("call level wins") << 2 << 3 << 3u;
    QTest::newRow("call level 0 wins over 2") << 2 << 0 << 0u;
}

void tst_debugComponent::levelResolution()
{
    QFETCH(int, componentLevel);
    QFETCH(int, callLevel);
    QFETCH(unsigned int, expected);
    debugComponent c;
    c.configure(QStringLiteral("I2C Interface"), 210, componentLevel);
    // A client at -1 accepts every level, so the filter cannot hide the message whose resolved
    // level is checked below.
    captureDebugClient client(-1);
    c.registerWithClient(&client);
    c.log(QStringLiteral("text"), callLevel);
    QCOMPARE(client.messages().size(), 1);
    QCOMPARE(client.messages().at(0).level, expected);
    QCOMPARE(client.messages().at(0).componentName, QStringLiteral("I2C Interface"));
    QVERIFY(client.messages().at(0).UUID == c.uuid());
    QCOMPARE(c.lastLog(), QStringLiteral("text"));
}

// A message is written when its level is not above the client's, and a client at -1 takes
// everything. Levels are compared unsigned: -5 becomes 4294967291, far above 1, so client 1 drops
// it while client -1 still writes it.
void tst_debugComponent::clientLevelFilter_data()
{
    QTest::addColumn<int>("clientLevel");
    QTest::addColumn<int>("messageLevel");
    QTest::addColumn<bool>("written");
    QTest::newRow("client 1, level 0") << 1 << 0 << true;
    QTest::newRow("client 1, level 1") << 1 << 1 << true;
    QTest::newRow("client 1, level 2") << 1 << 2 << false;
    QTest::newRow("client -1, level 4") << -1 << 4 << true;
    QTest::newRow("client 1, level -5 reads huge") << 1 << -5 << false;
    QTest::newRow("client -1, level -5") << -1 << -5 << true;
}

void tst_debugComponent::clientLevelFilter()
{
    QFETCH(int, clientLevel);
    QFETCH(int, messageLevel);
    QFETCH(bool, written);
    debugComponent c;
    captureDebugClient client(clientLevel);
    c.registerWithClient(&client);
    c.log(QStringLiteral("m"), messageLevel);
    QCOMPARE(client.contains(QStringLiteral("m")), written);
}

// A message logged while disabled is dropped, not held back: after enable() only "first" and
// "third" are there. It does not touch lastLog() either, which still returns the text from before.
void tst_debugComponent::disabledComponentLogsNothing()
{
    debugComponent c;
    captureDebugClient client;
    c.registerWithClient(&client);
    c.log(QStringLiteral("first"));
    c.disable();
    c.log(QStringLiteral("second"));
    QCOMPARE(client.texts(), QStringList({ "first" }));
    QCOMPARE(c.lastLog(), QStringLiteral("first"));
    c.enable();
    c.log(QStringLiteral("third"));
    QCOMPARE(client.texts(), QStringList({ "first", "third" }));
}

// The subtree is linked from the inside out before it meets a client, so nothing registers until
// root.addChild(&a). That one call must then walk down depth first: a, a1, a1x below it, and only
// then a2. A receiver thus knows a parent before any child refers to it.
void tst_debugComponent::subtreeRegistersParentsFirst()
{
    debugComponent root, a, a1, a2, a1x;
    root.configure("root", 0, -1);
    a.configure("a", 0, -1);
    a1.configure("a1", 0, -1);
    a2.configure("a2", 0, -1);
    a1x.configure("a1x", 0, -1);
    captureDebugClient client;
    root.registerWithClient(&client);

    a.addChild(&a1);
    a1.addChild(&a1x);
    a.addChild(&a2);
    root.addChild(&a);

    QCOMPARE(registeredNames(client), QStringList({ "root", "a", "a1", "a1x", "a2" }));
    // The client reached the deepest component too, although it was only ever given to the root.
    QCOMPARE(a1x.clients().size(), 1);
    QCOMPARE(a.parentComponent(), &root);
}

// Registering at a middle node covers that node and what lies below it, here child and grandchild,
// hence 2. The root above stays without a client.
void tst_debugComponent::lateClientReachesWholeSubtree()
{
    debugComponent root, child, grandchild;
    root.addChild(&child);
    child.addChild(&grandchild);
    captureDebugClient client;
    child.registerWithClient(&client);
    QCOMPARE(client.registrations().size(), 2);
    QVERIFY(root.clients().isEmpty());
    grandchild.log(QStringLiteral("deep"));
    QVERIFY(client.contains(QStringLiteral("deep")));
}

// The client is held once, so a message is not doubled, yet each call sends a registration again.
// That resend is how a changed identity reaches a client, as parentIdentityInRegistrations()
// relies on.
void tst_debugComponent::registeringTwice()
{
    debugComponent c;
    captureDebugClient client;
    c.registerWithClient(&client);
    c.registerWithClient(&client);
    QCOMPARE(c.clients().size(), 1);
    QCOMPARE(client.registrations().size(), 2);
    c.log(QStringLiteral("once"));
    QCOMPARE(client.count(QStringLiteral("once")), 1);
}

// Configuration warnings are logged before a component joins the tree: they
// must reach the tree's clients, after the registration, and only once.
void tst_debugComponent::messagesBeforeJoiningReachTheTree()
{
    debugComponent root, middle, leaf;
    root.configure(QStringLiteral("root"), 0, -1);
    middle.configure(QStringLiteral("middle"), 0, -1);
    leaf.configure(QStringLiteral("leaf"), 0, -1);
    captureDebugClient client;
    root.registerWithClient(&client);

    leaf.log(QStringLiteral("early 1"));
    middle.addChild(&leaf); // still outside the tree
    leaf.log(QStringLiteral("early 2"));
    middle.log(QStringLiteral("middle early"));
    QVERIFY(client.texts().isEmpty());

    root.addChild(&middle);
    QCOMPARE(registeredNames(client), QStringList({ "root", "middle", "leaf" }));
    // Held messages come out component by component as each one registers, not in the order they
    // were logged: "middle early" was logged last but arrives first, because middle registers
    // before leaf. Within one component the order is kept.
    QCOMPARE(client.texts(), QStringList({ "middle early", "early 1", "early 2" }));
    // Delivery through the tree must not change the sender: each held message still carries the
    // UUID of the component that logged it.
    for (const debugMessage &m : client.messages())
        QCOMPARE(m.UUID.toString(), (m.debugData == QLatin1String("middle early") ? middle : leaf).UUIDasString());

    leaf.log(QStringLiteral("late"));
    // The held messages were used up by the first client. One that joins later gets registrations
    // but no replay, neither of the early texts nor of "late".
    captureDebugClient second;
    root.registerWithClient(&second);
    QCOMPARE(client.texts(), QStringList({ "middle early", "early 1", "early 2", "late" }));
    QVERIFY(second.texts().isEmpty());

    // One that never joins keeps only a bounded number.
    debugComponent lonely;
    for (int i = 0; i < 1000; ++i)
        lonely.log(QStringLiteral("lost %1").arg(i));
    captureDebugClient third;
    lonely.registerWithClient(&third);
    QVERIFY(!third.texts().isEmpty());
    QVERIFY(third.texts().size() < 1000);
    // When the store is full the newest messages are dropped and the oldest stay, so "lost 0" is
    // still the first one delivered.
    QCOMPARE(third.texts().first(), QStringLiteral("lost 0"));
}

void tst_debugComponent::parentIdentityInRegistrations()
{
    debugComponent orphan;
    orphan.configure(QStringLiteral("Heating Control System"), 0, -1);
    captureDebugClient client;
    orphan.registerWithClient(&client);

    debugMessage first;
    QVERIFY(first.parseMessage(client.registrations().at(0)));
    // Without a parent the registration carries 16 zero bytes in the parent field.
    QCOMPARE(first.parentUUID.byteArray(), QByteArray(16, '\0'));
    QCOMPARE(first.componentName, QStringLiteral("Heating Control System"));

    const QString parentText = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    orphan.setParentUUID(parentText);
    // Setting the parent UUID only changes what the next registration will say; a client already
    // registered learns of it when registerWithClient is called again.
    QCOMPARE(client.registrations().size(), 1); // nothing re-registered
    orphan.registerWithClient(&client);
    debugMessage second;
    QVERIFY(second.parseMessage(client.registrations().at(1)));
    QCOMPARE(second.parentUUID.toString(), parentText);
}

// A component may be the child of several parents, and destruction has to clear the links in both
// directions: a dying child leaves each parent's list, and a dying parent clears the child's
// parent pointer. A link left behind would be followed by the next walk of the tree.
void tst_debugComponent::destroyedComponentsLeaveTheTree()
{
    // An interface's component is the child of every instrument using it; the
    // instruments and the interface go at different times.
    auto first = std::make_unique<debugComponent>();
    auto second = std::make_unique<debugComponent>();
    auto shared = std::make_unique<debugComponent>();
    debugComponent own;
    first->addChild(shared.get());
    second->addChild(shared.get());
    first->addChild(&own);

    shared.reset();
    QCOMPARE(first->childComponents(), QList<debugComponent *>({ &own }));
    QVERIFY(second->childComponents().isEmpty());

    // A late client walks the tree: nothing of the gone component is left in it.
    captureDebugClient client;
    first->registerWithClient(&client);
    // One registration for first and one for own; the shared component adds none.
    QCOMPARE(client.registrations().size(), 2);

    first.reset();
    QCOMPARE(own.parentComponent(), nullptr);
    own.registerWithClient(&client);
    debugMessage orphaned;
    // own was registered before as the child of first, so the newest entry is read: it must show
    // no parent again.
    QVERIFY(orphaned.parseMessage(client.registrations().last()));
    QCOMPARE(orphaned.parentUUID.byteArray(), QByteArray(16, '\0'));
}

// Linking hands the parent's clients to the child, but nothing travels upwards. The child
// therefore logs to both clients, while the parent's text does not reach the client registered at
// the child alone.
void tst_debugComponent::messageGoesOnlyToOwnClients()
{
    debugComponent parent, child;
    captureDebugClient parentClient, childOnly;
    parent.registerWithClient(&parentClient);
    parent.addChild(&child);
    child.registerWithClient(&childOnly);

    child.log(QStringLiteral("from child"));
    parent.log(QStringLiteral("from parent"));
    QCOMPARE(parentClient.texts(), QStringList({ "from child", "from parent" }));
    QCOMPARE(childOnly.texts(), QStringList({ "from child" }));
}

void tst_debugComponent::logStdOutSplitsLines()
{
    debugComponent c;
    captureDebugClient client;
    c.registerWithClient(&client);
    QProcess p;
    // The doubled backslashes leave the escapes for printf to expand, so the process writes a, CR,
    // LF, b, LF.
    p.start(QStringLiteral("printf"), { QStringLiteral("a\\r\\nb\\n") });
    QVERIFY(p.waitForFinished(10000));
    c.logStdOut(&p, 2);
    // CR and LF each end a piece: CR closes "a", LF closes an empty piece, the next LF closes "b",
    // and an empty rest follows. Empty pieces are logged, which makes four messages.
    QCOMPARE(client.texts(), QStringList({ "a", "", "b", "" }));
    QCOMPARE(client.messages().at(0).level, 2u);

    client.clear();
    QProcess e;
    // The redirect sends the text to standard error, so only logStdErr can find it. There is no
    // newline at the end and so no empty last piece.
    e.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("printf 'x\\ny' >&2") });
    QVERIFY(e.waitForFinished(10000));
    c.logStdErr(&e, -1);
    QCOMPARE(client.texts(), QStringList({ "x", "y" }));
}

// Rows hold plain integers so that values outside the Qt enum, 23 and -2, can be tried next to its
// ends, -1 and 22. An empty text means that no message is expected at all.
void tst_debugComponent::socketErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("-1") << -1 << "An unidentified error occurred.";
    QTest::newRow("0") << 0 << "The connection was refused by the peer (or timed out).";
    QTest::newRow("5") << 5 << "The socket operation timed out.";
    QTest::newRow("22") << 22 << "A temporary error occurred (e.g., operation would block and socket is non-blocking).";
    QTest::newRow("23 logs nothing") << 23 << "";
    QTest::newRow("-2 logs nothing") << -2 << "";
}

void tst_debugComponent::socketErrors()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    debugComponent c;
    captureDebugClient client;
    c.registerWithClient(&client);
    // The cast selects the log overload for socket errors, which turns the code into a sentence.
    c.log(static_cast<QAbstractSocket::SocketError>(error), 1);
    if (text.isEmpty()) {
        QVERIFY(client.texts().isEmpty());
    } else {
        QCOMPARE(client.texts(), QStringList({ text }));
        QCOMPARE(client.messages().at(0).level, 1u);
    }
}

// Two components log into one client at the same time. The order of arrival is left open, so only
// the total is checked: 2 * 3000 = 6000, and an append lost to a race would make it smaller.
void tst_debugComponent::concurrentLogging()
{
    debugComponent a, b;
    captureDebugClient client;
    a.registerWithClient(&client);
    b.registerWithClient(&client);
    const int perThread = 3000;
    QThread *ta = QThread::create([&a]() {
        for (int i = 0; i < perThread; ++i)
            a.log(QStringLiteral("a%1").arg(i));
    });
    QThread *tb = QThread::create([&b]() {
        for (int i = 0; i < perThread; ++i)
            b.log(QStringLiteral("b%1").arg(i));
    });
    ta->start();
    tb->start();
    // Waiting comes before both the delete, since Qt aborts when a running QThread is destroyed,
    // and the reading of the results.
    QVERIFY(ta->wait(60000));
    QVERIFY(tb->wait(60000));
    delete ta;
    delete tb;
    QCOMPARE(client.messages().size(), 2 * perThread);
}

// Instruments attach their interfaces' components from their own threads while
// others log: the client's registration list must keep every registration.
void tst_debugComponent::registrationsFromSeveralThreadsWhileLogging()
{
    debugClient client;
    // At -1 the client filters nothing, so the logger's messages are handled in full while
    // registrations come in.
    client.logLevel = -1;
    debugComponent logger;
    logger.registerWithClient(&client);
    const int registeringThreads = 3;
    const int perThread = 400;
    QList<QThread *> threads;
    for (int t = 0; t < registeringThreads; ++t) {
        threads << QThread::create([&client]() {
            for (int i = 0; i < perThread; ++i) {
                auto *unit = new debugComponent();
                unit->configure(QStringLiteral("Unit %1").arg(i), 10000, -1);
                unit->registerWithClient(&client);
                // The component is gone right after registering, so the client's list has to keep
                // the encoded registration and not depend on the component.
                delete unit;
            }
        });
    }
    threads << QThread::create([&logger]() {
        for (int i = 0; i < 3 * perThread; ++i)
            logger.log(QStringLiteral("busy %1").arg(i));
    });
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    // The logger's own registration plus 3 * 400 from the threads gives 1201; the 1200 log
    // messages add nothing to this list.
    QCOMPARE(client.registrations().size(), 1 + registeringThreads * perThread);
}

// Processes, threads and logging need only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_debugComponent)
#include "tst_debugComponent.moc"
