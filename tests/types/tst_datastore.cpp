/*
 * Exercises the datastore from one thread and from several: how a write is stored, which signals
 * and log lines follow it, and how keys are found again. Most tests rest on one rule: when a write
 * changes how the value reads as a boolean, edgeTrigger comes before dataUpdated, while the first
 * write of a key gives dataUpdated alone. The concurrent tests connect directly, so their slots
 * run on the writing threads, and they join all workers before they look at the results.
 */
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"

class tst_datastore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before the other tests. The type must be registered for QSignalSpy to
    // record the argument of dataUpdated.
    void initTestCase() { qRegisterMetaType<datastoreElementType>(); }
    void edges_data();
    void edges();
    void edgeComesBeforeUpdate();
    void addedLogAndNoEdgeOnFirstWrite();
    void caseRules();
    void listsInStorageOrder();
    void frameSlot();
    void writeTimes();
    void concurrentStoreAndQuery();
    void concurrentWritersSignalInStoreOrder();
    void receiverMayStoreFromItsSlot();
};

void tst_datastore::edges_data()
{
    // Each row gives two values written to the same key. `rising` and `logged` are looked at only
    // when `edges` is not 0, so the rows without an edge hold mere fillers there.
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<int>("edges");
    QTest::addColumn<bool>("rising");
    QTest::addColumn<QString>("logged");

    QTest::newRow("0 then 1 rises") << QVariant(0) << QVariant(1) << 1 << true << "Rising edge seen on - k";
    // The value changes, but 21.5 and 22.0 both read as true, so there is no edge.
    QTest::newRow("21.5 then 22.0 no edge") << QVariant(21.5) << QVariant(22.0) << 0 << false << "";
    // QVariant reads text as false when it is empty, "0" or "false" in any letter case, and as
    // true otherwise. "on" is therefore true, and the step to "false" is a falling edge.
    QTest::newRow("text on then false falls")
        << QVariant("on") << QVariant("false") << 1 << false << "Falling edge seen on - k";
    QTest::newRow("same value twice") << QVariant(true) << QVariant(true) << 0 << false << "";
    QTest::newRow("text FALSE reads false")
        << QVariant(1) << QVariant("FALSE") << 1 << false << "Falling edge seen on - k";
    QTest::newRow("empty text reads false")
        << QVariant("x") << QVariant("") << 1 << false << "Falling edge seen on - k";
    // The two values may differ in type: 0.0 reads as false and the bool as true.
    QTest::newRow("bool true after 0 rises")
        << QVariant(0.0) << QVariant(true) << 1 << true << "Rising edge seen on - k";
}

void tst_datastore::edges()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(int, edges);
    QFETCH(bool, rising);
    QFETCH(QString, logged);

    datastore store;
    captureDebugClient log;
    store.debug->registerWithClient(&log);
    QSignalSpy edgeSpy(&store, &datastore::edgeTrigger);
    QSignalSpy updateSpy(&store, &datastore::dataUpdated);
    QVERIFY(edgeSpy.isValid());
    QVERIFY(updateSpy.isValid());

    store.store(QStringLiteral("k"), first);
    store.store(QStringLiteral("k"), second);

    // Every write is announced, also one that repeats the value already stored.
    QCOMPARE(updateSpy.count(), 2);
    QCOMPARE(edgeSpy.count(), edges);
    if (edges) {
        QCOMPARE(edgeSpy.at(0).at(0).toString(), QStringLiteral("k"));
        // The edge carries the key, the new value and the direction, in this order.
        QCOMPARE(edgeSpy.at(0).at(1), second);
        QCOMPARE(edgeSpy.at(0).at(2).toBool(), rising);
        QVERIFY(log.contains(logged));
        // The edge message has to be the last one logged, at level 3; the line for adding the key
        // came before it.
        QCOMPARE(log.messages().last().level, 3u);
    }
    QCOMPARE(store.query(QStringLiteral("k")), second);
}

void tst_datastore::edgeComesBeforeUpdate()
{
    datastore store;
    QStringList order;
    // Sender and receiver live on one thread, so the slots run inside store() and the list shows
    // the true order of the signals.
    connect(&store, &datastore::edgeTrigger, this, [&order](QString, QVariant, bool) { order << "edge"; });
    connect(&store, &datastore::dataUpdated, this,
        [&order](datastoreElementType e) { order << QStringLiteral("update %1").arg(e.value.toInt()); });
    store.store(QStringLiteral("pump"), 0);
    store.store(QStringLiteral("pump"), 1);
    QCOMPARE(order, QStringList({ "update 0", "edge", "update 1" }));
}

void tst_datastore::addedLogAndNoEdgeOnFirstWrite()
{
    datastore store;
    captureDebugClient log;
    store.debug->registerWithClient(&log);
    QSignalSpy edgeSpy(&store, &datastore::edgeTrigger);
    QVERIFY(edgeSpy.isValid());

    // True is written at once, yet there is no edge: a first write has no earlier reading to
    // differ from.
    store.store(QStringLiteral("heatTimerOn"), true);
    QCOMPARE(edgeSpy.count(), 0);
    // Comparing the whole log also proves that adding a key writes a single line.
    QCOMPARE(log.texts(), QStringList({ "Added \"heatTimerOn\"" }));
    QCOMPARE(log.messages().first().level, 1u);
    QCOMPARE(log.messages().first().componentName, QStringLiteral("Data Store"));
}

void tst_datastore::caseRules()
{
    datastore store;
    store.store(QStringLiteral("Flow"), 1.0);
    // Writing tells letter cases apart, so this adds a second element beside "Flow" instead of
    // replacing its value.
    store.store(QStringLiteral("flow"), 2.0);
    store.store(QStringLiteral("card1Power1Control"), true);

    QCOMPARE(store.getKeys(), QStringList({ "Flow", "flow", "card1Power1Control" }));
    // query() ignores letter case and takes the first match in storage order. "Flow" was stored
    // first, so asking for "flow" gives 1.0 and not 2.0.
    QCOMPARE(store.query(QStringLiteral("flow")).toDouble(), 1.0);
    QCOMPARE(store.query(QStringLiteral("CARD1POWER1CONTROL")).toBool(), true);
    QVERIFY(!store.query(QStringLiteral("absent")).isValid());

    // Starts as true so that the false checked below must come from the call. queryElement() wants
    // the exact letter case, so it misses the upper-case key and finds the second element, 2.0,
    // for "flow".
    bool found = true;
    store.queryElement(QStringLiteral("CARD1POWER1CONTROL"), &found);
    QVERIFY(!found);
    const datastoreElementType e = store.queryElement(QStringLiteral("flow"), &found);
    QVERIFY(found);
    QCOMPARE(e.value.toDouble(), 2.0);
    QCOMPARE(e.exprDblValue, 2.0);
}

void tst_datastore::listsInStorageOrder()
{
    datastore store;
    store.store(QStringLiteral("b"), QStringLiteral("12.5"));
    store.store(QStringLiteral("a"), true);
    store.store(QStringLiteral("c"), QStringLiteral("text"));
    // A later write keeps the key's first position and may change the type of its value, here from
    // text to int.
    store.store(QStringLiteral("b"), 3);

    QCOMPARE(store.getKeys(), QStringList({ "b", "a", "c" }));
    // Values come out as numbers: 3 is 3.0, true is 1.0 and text that is no number is 0.0.
    // getVariants() keeps the types as stored.
    QCOMPARE(store.getValues(), QList<double>({ 3.0, 1.0, 0.0 }));
    QCOMPARE(store.getVariants(), QList<QVariant>({ QVariant(3), QVariant(true), QVariant("text") }));
}

void tst_datastore::frameSlot()
{
    datastore store;
    QSignalSpy updateSpy(&store, &datastore::dataUpdated);
    QVERIFY(updateSpy.isValid());

    // This overload takes a serialised frame and stores the element in it as an ordinary write
    // would.
    store.store(datastoreElementType(QStringLiteral("SysTemperature"), 21.25).serialise());
    QCOMPARE(store.query(QStringLiteral("SysTemperature")).toDouble(), 21.25);

    QByteArray broken = datastoreElementType(QStringLiteral("x"), 1).serialise();
    // Byte 3 belongs to the total length at bytes 2 to 5. The frame is 21 bytes long, and the
    // flipped bit makes it claim 4117. A refused frame must leave no trace: no signal and no new
    // key.
    broken[3] = char(broken.at(3) ^ 0x10);
    store.store(broken);
    QCOMPARE(updateSpy.count(), 1);
    QCOMPARE(store.getKeys(), QStringList({ "SysTemperature" }));
}

// Write times follow every write, frames included, and are found in any letter
// case like values; they never enter the element's frame.
void tst_datastore::writeTimes()
{
    datastore store;
    qint64 now = 100;
    // The clock reads `now` by reference, so the test moves time by assigning to it.
    store.setClock([&now]() { return now; });
    // -1 stands for a key that was never written.
    QCOMPARE(store.lastWriteMs(QStringLiteral("flowTemperature")), qint64(-1));

    store.store(QStringLiteral("flowTemperature"), 40.0);
    now = 250;
    store.store(QStringLiteral("other"), 1);
    // Still 100, although "other" was written at 250: each key has a time of its own.
    QCOMPARE(store.lastWriteMs(QStringLiteral("FLOWTEMPERATURE")), qint64(100));
    now = 900;
    store.store(datastoreElementType(QStringLiteral("flowTemperature"), 41.0).serialise());
    QCOMPARE(store.lastWriteMs(QStringLiteral("flowtemperature")), qint64(900));
    QCOMPARE(store.lastWriteMs(QStringLiteral("other")), qint64(250));
    QCOMPARE(store.queryElement(QStringLiteral("flowTemperature")).serialise(),
        datastoreElementType(QStringLiteral("flowTemperature"), 41.0).serialise());
}

// Worker threads write and read the store directly while it is used on the
// main thread; run under the sanitizer build this catches unguarded access.
void tst_datastore::concurrentStoreAndQuery()
{
    datastore store;
    std::atomic<int> updates { 0 };
    // Direct connection makes the slot run on the writing thread, hence the atomic counter. Queued
    // calls would not arrive, as the main thread only waits and runs no event loop.
    connect(
        &store, &datastore::dataUpdated, this, [&updates](datastoreElementType) { ++updates; }, Qt::DirectConnection);

    const int threads = 6;
    const int writes = 2000;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&store, t]() {
            for (int i = 0; i < writes; ++i) {
                // All threads share the same 50 keys, and each writes numbers of its own: thread 2
                // in round 5 stores 4005. The upper-case query below makes the search that ignores
                // case run while other threads add keys.
                store.store(QStringLiteral("key%1").arg(i % 50), t * writes + i);
                store.query(QStringLiteral("KEY%1").arg((i + t) % 50));
                store.queryElement(QStringLiteral("key%1").arg(i % 7));
                store.getKeys();
                store.getValues();
            }
        });
    }
    for (QThread *w : workers)
        w->start();
    for (QThread *w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    // No update may be lost: 6 threads with 2000 writes each make 12000.
    QCOMPARE(updates.load(), threads * writes);
    // Six threads race to add each key, and it must still end up in the list once.
    QCOMPARE(store.getKeys().size(), 50);
}

// Writers on several threads flip one key. Whatever the interleaving, receivers
// must see the writes in the order the store applied them: every edge agrees
// with the update before it, and the last update is the value the store holds.
void tst_datastore::concurrentWritersSignalInStoreOrder()
{
    datastore store;
    // The slots run on whichever thread writes, so the list needs its own lock.
    QMutex seenLock;
    QList<QPair<QString, bool>> seen; // ("edge", rising) or ("update", value read as bool)
    connect(
        &store, &datastore::edgeTrigger, this,
        [&](QString, QVariant, bool rising) {
            QMutexLocker locker(&seenLock);
            seen.append({ QStringLiteral("edge"), rising });
        },
        Qt::DirectConnection);
    connect(
        &store, &datastore::dataUpdated, this,
        [&](datastoreElementType e) {
            QMutexLocker locker(&seenLock);
            seen.append({ QStringLiteral("update"), e.value.toBool() });
        },
        Qt::DirectConnection);

    const int threads = 4;
    const int writes = 3000;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&store, t]() {
            // Odd and even threads start with opposite values, so their writes keep turning the
            // reading over against each other.
            for (int i = 0; i < writes; ++i)
                store.store(QStringLiteral("pump"), (i + t) % 2 == 0);
        });
    }
    for (QThread *w : workers)
        w->start();
    for (QThread *w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }

    QCOMPARE(seen.count(QPair<QString, bool>(QStringLiteral("update"), true))
            + seen.count(QPair<QString, bool>(QStringLiteral("update"), false)),
        threads * writes);
    // `reading` is what the latest update said and `first` holds until one has been seen. An edge
    // before that, or one that repeats the current reading, is an error.
    bool reading = false;
    bool first = true;
    for (int i = 0; i < seen.size(); ++i) {
        if (seen.at(i).first == QLatin1String("edge")) {
            QVERIFY2(!first && seen.at(i).second != reading, qPrintable(QStringLiteral("edge at %1").arg(i)));
            continue;
        }
        const bool next = seen.at(i).second;
        // A change of reading is announced by an edge just before its update.
        if (!first && next != reading)
            QVERIFY2(i > 0 && seen.at(i - 1).first == QLatin1String("edge") && seen.at(i - 1).second == next,
                qPrintable(QStringLiteral("update at %1 without its edge").arg(i)));
        reading = next;
        first = false;
    }
    // The order of the signals must match the order of the writes to the end, so the last update
    // equals the stored value.
    QCOMPARE(store.query(QStringLiteral("pump")).toBool(), reading);
}

// A receiver on the store's thread is called directly and may write again from its
// slot (the lock that orders writes must let that through) and read what it wrote.
void tst_datastore::receiverMayStoreFromItsSlot()
{
    datastore store;
    QStringList seen;
    // The nested store() finishes, signals included, before the outer one goes on. By then the new
    // value of "demand" can already be read.
    connect(&store, &datastore::dataUpdated, this, [&store, &seen](datastoreElementType e) {
        seen << e.key;
        if (e.key == QLatin1String("demand"))
            store.store(QStringLiteral("relay"), store.query(QStringLiteral("demand")));
    });
    // "edges" is absent at first and reads as 0. It then goes to 1 and 2, which both read as true,
    // so counting causes no edge and the slot does not call itself again.
    connect(&store, &datastore::edgeTrigger, this, [&store, &seen](QString key, QVariant, bool) {
        seen << QStringLiteral("edge ") + key;
        store.store(QStringLiteral("edges"), store.query(QStringLiteral("edges")).toInt() + 1);
    });
    store.store(QStringLiteral("demand"), false);
    store.store(QStringLiteral("demand"), true);
    // The edge of "demand" writes "edges" before "demand" itself is announced. The update of
    // "demand" then writes "relay", whose own edge counts once more, which gives 2 in the end.
    QCOMPARE(
        seen, QStringList({ "demand", "relay", "edge demand", "edges", "demand", "edge relay", "edges", "relay" }));
    QCOMPARE(store.query(QStringLiteral("relay")), QVariant(true));
    QCOMPARE(store.query(QStringLiteral("edges")), QVariant(2));
}

QTEST_GUILESS_MAIN(tst_datastore)
#include "tst_datastore.moc"
