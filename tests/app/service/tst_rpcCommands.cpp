/*
 * Sends RPC calls through the command handling and checks the answer, the timers, the override and
 * the log. The first test goes the whole way: a loopback server hands a call to the polling
 * client, signals carry it to rpcCommands and the answer back, and the client posts it to the
 * server. The second test calls rpcCommands directly and reads its answers from a signal spy,
 * covering heating modes and their refusals. Both are driven by data rows in which an empty error
 * text means the call must succeed and be answered with the full state. The clock stands still at
 * noon, and the holiday rows depend on that date.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "loopbackHttpServer.h"
#include "rpcCommands.h"
#include "thingsboardRPC.h"
#include "timer.h"
#include "userCommands.h"

namespace
{

// Given to the client and expected again in the path of its reply.
const QString token = QStringLiteral("A1b2C3d4E5f6G7h8I9j0");

// The fixed clock of both timers. The holiday rows are chosen around it: 11:00 the same day has
// passed, 18:00 the next day is still ahead.
QDateTime noon()
{
    return QDateTime(QDate(2026, 3, 4), QTime(12, 0));
}

// A loopback ThingsBoard device API: the first poll gets `call`, later polls an
// empty answer after a short wait; every POST is kept with its path and body.
struct rpcServer : loopbackHttpServer {
    // The handler captures `this` while the base class is being built, before the members below
    // exist, so it must not run until construction has ended. It is meant to run from the event
    // loop.
    explicit rpcServer(const QByteArray &call)
        : loopbackHttpServer([this](QTcpSocket *peer, const QByteArray &request, const QByteArray &body) {
              if (request.startsWith("POST ")) {
                  // Keeps the request line only, up to the first line break, which is what the
                  // test compares.
                  posts.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
                  postBodies.append(body);
                  reply(peer, 200, QByteArray());
                  return;
              }
              // Taken and cleared in one go, so the call is handed out once. The check that no
              // second reply arrives depends on this.
              const QByteArray next = pendingCall;
              pendingCall.clear();
              // The wait keeps the client from polling in a tight loop. The socket is the timer's
              // context object, so the delayed reply is dropped if the socket is destroyed first.
              if (next.isEmpty())
                  QTimer::singleShot(200, peer, [peer]() { reply(peer, 200, QByteArray()); });
              else
                  reply(peer, 200, next);
          }),
          pendingCall(call)
    {
    }

    // Filled in step with postBodies: the same index is the same request.
    QStringList posts;
    QList<QByteArray> postBodies;
    QByteArray pendingCall;
};

} // namespace

// A call from the server, carried out by the householder's commands and answered
// at the device's RPC reply address.
class tst_rpcCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void callIsCarriedOutAndAnswered_data();
    void callIsCarriedOutAndAnswered();
    void modeCalls_data();
    void modeCalls();

private:
    std::unique_ptr<datastore> store;
    std::unique_ptr<timer> water;
    std::unique_ptr<timer> heat;
    std::unique_ptr<userCommands> commands;
    std::unique_ptr<captureDebugClient> log;
};

// Runs before every data row, so no boost, mode or log line carries over from one row to the next.
void tst_rpcCommands::init()
{
    store = std::make_unique<datastore>();
    water = std::make_unique<timer>(store.get(), QStringLiteral("waterTimer"), QString(), nullptr, noon);
    heat = std::make_unique<timer>(store.get(), QStringLiteral("heatTimer"), QString(), nullptr, noon);
    commands = std::make_unique<userCommands>(store.get(), water.get(), heat.get());
    log = std::make_unique<captureDebugClient>();
}

// Users go before what they point to: the commands hold both timers, and the timers hold the
// store. The log goes last so that it is still there while the others are torn down.
void tst_rpcCommands::cleanup()
{
    commands.reset();
    heat.reset();
    water.reset();
    store.reset();
    log.reset();
}

void tst_rpcCommands::callIsCarriedOutAndAnswered_data()
{
    // The whole message as the server sends it. Its id of 7 has to agree with the reply path and
    // the log text in the test.
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("heatingOn");
    QTest::addColumn<bool>("waterOn");
    QTest::addColumn<bool>("overrideOn");
    // Both services boosted before the call.
    QTest::addColumn<bool>("boostedFirst");
    // Each row that switches something also expects the others to stay off, so a call acting on
    // the wrong service fails.
    QTest::newRow("boost heating") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"heating"}})") << ""
                                   << true << false << false << false;
    QTest::newRow("boost water") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"water"}})") << ""
                                 << false << true << false << false;
    QTest::newRow("override on") << QByteArray(R"({"id":7,"method":"override","params":{"on":true}})") << "" << false
                                 << false << true << false;
    // Both services are boosted beforehand; water staying on shows that only the named one is
    // cancelled.
    QTest::newRow("cancelboost heating") << QByteArray(
        R"({"id":7,"method":"cancelboost","params":{"service":"heating"}})")
                                         << "" << false << true << false << true;
    // Changes nothing, and is answered with the state like the calls that do.
    QTest::newRow("getState") << QByteArray(R"({"id":7,"method":"getState","params":{}})") << "" << false << false
                              << false << false;
    // From here on the calls are refused. The expected text is both the error in the answer and
    // the end of the log line, and nothing may be switched.
    QTest::newRow("boost of nothing") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"garage"}})")
                                      << "boost needs \"service\": \"heating\" or \"water\"" << false << false << false
                                      << false;
    // Leaving out params altogether gets the same kind of answer as a service that is not known.
    QTest::newRow("advance without params")
        << QByteArray(R"({"id":7,"method":"advance"})") << "advance needs \"service\": \"heating\" or \"water\""
        << false << false << false << false;
    // A text is not taken for a boolean, even one that reads like consent.
    QTest::newRow("override with text") << QByteArray(R"({"id":7,"method":"override","params":{"on":"yes"}})")
                                        << "override needs \"on\": true or false" << false << false << false << false;
    QTest::newRow("unknown method") << QByteArray(R"({"id":7,"method":"setGpio","params":{"pin":4}})")
                                    << "unknown method \"setGpio\"" << false << false << false << false;
}

void tst_rpcCommands::callIsCarriedOutAndAnswered()
{
    QFETCH(QByteArray, call);
    QFETCH(QString, error);
    QFETCH(bool, heatingOn);
    QFETCH(bool, waterOn);
    QFETCH(bool, overrideOn);
    QFETCH(bool, boostedFirst);
    if (boostedFirst) {
        // Boosted on the timers directly, so this leaves no RPC reply to be counted below.
        heat->boost();
        water->boost();
    }
    // Declared before the client, which takes its address from http.host(), and so destroyed after
    // it.
    rpcServer http(call);
    thingsboardRPC rpc(http.host(), token, nullptr, 60000, QStringLiteral("http"));
    rpc.debug()->registerWithClient(log.get());
    rpcCommands calls(commands.get(), rpc.debug());
    // These two connections close the circle from received call to posted reply. Both have to be
    // in place before the event loop runs, which first happens in the wait below.
    connect(&rpc, &thingsboardRPC::callReceived, &calls, &rpcCommands::call);
    connect(&calls, &rpcCommands::answered, &rpc, &thingsboardRPC::reply);

    // Spins the event loop until the reply arrives or ten seconds have passed. The call has been
    // carried out by then, so the timers can be checked directly.
    QTRY_COMPARE_WITH_TIMEOUT(http.posts.size(), 1, 10000);
    QCOMPARE(http.posts.first(), QStringLiteral("POST /api/v1/%1/rpc/7 HTTP/1.1").arg(token));
    const QJsonObject answer = QJsonDocument::fromJson(http.postBodies.first()).object();
    QCOMPARE(heat->isOn(), heatingOn);
    QCOMPARE(water->isOn(), waterOn);
    QCOMPARE(commands->overrideOn(), overrideOn);
    if (error.isEmpty()) {
        // Compared with the state after the call, so an answer put together before the command
        // took effect would fail for the rows that change something.
        QCOMPARE(answer, commands->state());
        QVERIFY(log->texts().filter(QStringLiteral("refused")).isEmpty());
    } else {
        QCOMPARE(answer, QJsonObject({ { QStringLiteral("error"), error } }));
        QVERIFY(log->contains(QStringLiteral("RPC call 7 refused: ") + error));
    }
    // Polling goes on after the call; the call is not carried out twice.
    QTest::qWait(300);
    QCOMPARE(http.posts.size(), 1);
}

void tst_rpcCommands::modeCalls_data()
{
    QTest::addColumn<bool>("modes"); // switched on in the configuration
    QTest::addColumn<QByteArray>("first"); // a call before, its answer not checked
    // These calls carry no id, because the test passes one itself.
    QTest::addColumn<QByteArray>("call"); // method and params
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("heatMode");
    QTest::addColumn<QString>("heatUntil");
    QTest::addColumn<bool>("heatingOn");

    const QByteArray none;
    // Until modes are enabled the method is refused as unknown, and the two mode columns are not
    // compared.
    QTest::newRow("no modes: no such method")
        << false << none << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"off"}})")
        << "unknown method \"mode\"" << "" << "" << false;
    QTest::newRow("heating on") << true << none
                                << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"on"}})") << ""
                                << "on"
                                << "" << true;
    // The end comes back exactly as it was sent, in the answer and in the store.
    QTest::newRow("holiday until tomorrow evening")
        << true << none
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"holiday","until":"2026-03-05T18:00"}})")
        << ""
        << "holiday"
        << "2026-03-05T18:00" << false;
    // The first call sets a holiday, so the row shows that going back to auto clears its end. A
    // null `until` counts as none given.
    QTest::newRow("back to auto ends the holiday")
        << true
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"holiday","until":"2026-03-05T18:00"}})")
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"auto","until":null}})") << ""
        << "auto"
        << "" << false;
    // The row expects the mode to stay off: a refused boost neither heats nor returns the service
    // to auto.
    QTest::newRow("boost refused while off")
        << true << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"off"}})")
        << QByteArray(R"({"method":"boost","params":{"service":"heating"}})")
        << "Boost refused: the mode is Off; Boost and Advance work in Auto"
        << "off"
        << "" << false;
    // In this and the following rows the refused call must leave the mode at auto with no end set.
    QTest::newRow("holiday without an end")
        << true << none << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"holiday"}})")
        << "a holiday needs \"until\", a local date and time such as 2027-01-04T18:00"
        << "auto"
        << "" << false;
    // One hour before the fixed noon.
    QTest::newRow("holiday ended already")
        << true << none
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"holiday","until":"2026-03-04T11:00"}})")
        << "Holiday refused: its end has passed"
        << "auto"
        << "" << false;
    // The trailing Z alone makes the difference; without it this is the end accepted in the
    // holiday row above.
    QTest::newRow("an end in UTC")
        << true << none
        << QByteArray(
               R"({"method":"mode","params":{"service":"heating","mode":"holiday","until":"2026-03-05T18:00Z"}})")
        << "\"until\" must be a local date and time such as 2027-01-04T18:00"
        << "auto"
        << "" << false;
    QTest::newRow("an end for no holiday")
        << true << none
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"off","until":"2026-03-05T18:00"}})")
        << "\"until\" is for a holiday only"
        << "auto"
        << "" << false;
    // Mode names are matched by case, and the refused name is quoted as it was sent.
    QTest::newRow("a mode in capitals") << true << none
                                        << QByteArray(
                                               R"({"method":"mode","params":{"service":"heating","mode":"Off"}})")
                                        << "mode \"Off\" is not auto, on, off or holiday"
                                        << "auto"
                                        << "" << false;
    // One message serves for a missing field, a field of the wrong type and params that are not an
    // object.
    const QString needs = QStringLiteral(
        "mode needs \"service\": \"heating\" or \"water\", \"mode\": a text and, for a holiday, \"until\": a text");
    QTest::newRow("no service") << true << none << QByteArray(R"({"method":"mode","params":{"mode":"off"}})") << needs
                                << "auto"
                                << "" << false;
    QTest::newRow("an end as a number")
        << true << none
        << QByteArray(R"({"method":"mode","params":{"service":"heating","mode":"holiday","until":1772733600000}})")
        << needs << "auto"
        << "" << false;
    QTest::newRow("params not an object")
        << true << none << QByteArray(R"({"method":"mode","params":[1,2]})") << needs << "auto"
        << "" << false;
}

// The mode through the RPC method, answered with the state or the reason.
void tst_rpcCommands::modeCalls()
{
    QFETCH(bool, modes);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, call);
    QFETCH(QString, error);
    QFETCH(QString, heatMode);
    QFETCH(QString, heatUntil);
    QFETCH(bool, heatingOn);
    if (modes)
        commands->enableModes();
    // Takes the place of the client's debug component, so that refusals still reach the log.
    // Declared before `calls`, which keeps its address.
    debugComponent debug;
    debug.registerWithClient(log.get());
    rpcCommands calls(commands.get(), &debug);
    // Set up before the first call, since a spy records only what is emitted after it was made.
    QSignalSpy answers(&calls, &rpcCommands::answered);
    QVERIFY(answers.isValid());
    for (const QByteArray &json : { first, call }) {
        if (json.isEmpty())
            continue;
        // The params go on as a raw JSON value, so an array or a wrong type gets as far as the
        // code that has to refuse it.
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        calls.call(3, o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("params")));
    }
    // A preparing call is answered too, so the last answer belongs to the call under test.
    // Argument 1 of the signal is the answer object.
    const QJsonObject answer = answers.last().at(1).toJsonObject();
    if (error.isEmpty()) {
        QCOMPARE(answer, commands->state());
        const QJsonObject heating = answer.value(QStringLiteral("heating")).toObject();
        QCOMPARE(heating.value(QStringLiteral("mode")).toString(), heatMode);
        // toString() gives an empty text for a missing or null value, so either form passes where
        // no end is expected.
        QCOMPARE(heating.value(QStringLiteral("until")).toString(), heatUntil);
    } else {
        QCOMPARE(answer, QJsonObject({ { QStringLiteral("error"), error } }));
        QVERIFY(log->contains(QStringLiteral("RPC call 3 refused: ") + error));
    }
    // From here the checks apply to refused calls as well: a refusal must leave the timers, the
    // mode and its end as the row states.
    QCOMPARE(heat->isOn(), heatingOn);
    QCOMPARE(water->isOn(), false);
    if (modes) {
        // The store has to agree with the answer, as it carries the mode and the end too. The
        // water mode is checked to show that a heating call leaves it alone.
        QCOMPARE(store->query(QStringLiteral("heatMode")).toString(), heatMode);
        QCOMPARE(store->query(QStringLiteral("heatHolidayUntil")).toString(), heatUntil);
        QCOMPARE(store->query(QStringLiteral("waterMode")).toString(), QStringLiteral("auto"));
    } else {
        // With modes off the value must be absent from the store, not merely empty.
        QVERIFY(!store->query(QStringLiteral("heatMode")).isValid());
    }
}

QTEST_MAIN(tst_rpcCommands)
#include "tst_rpcCommands.moc"
