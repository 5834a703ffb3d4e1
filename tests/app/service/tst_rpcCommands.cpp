#include <QJsonDocument>
#include <QJsonObject>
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

const QString token = QStringLiteral("A1b2C3d4E5f6G7h8I9j0");

QDateTime noon()
{
    return QDateTime(QDate(2026, 3, 4), QTime(12, 0));
}

// A loopback ThingsBoard device API: the first poll gets `call`, later polls an
// empty answer after a short wait; every POST is kept with its path and body.
struct rpcServer : loopbackHttpServer {
    explicit rpcServer(const QByteArray &call)
        : loopbackHttpServer([this](QTcpSocket *peer, const QByteArray &request, const QByteArray &body) {
              if (request.startsWith("POST ")) {
                  posts.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
                  postBodies.append(body);
                  reply(peer, 200, QByteArray());
                  return;
              }
              const QByteArray next = pendingCall;
              pendingCall.clear();
              if (next.isEmpty())
                  QTimer::singleShot(200, peer, [peer]() { reply(peer, 200, QByteArray()); });
              else
                  reply(peer, 200, next);
          }),
          pendingCall(call)
    {
    }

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

private:
    std::unique_ptr<datastore> store;
    std::unique_ptr<timer> water;
    std::unique_ptr<timer> heat;
    std::unique_ptr<userCommands> commands;
    std::unique_ptr<captureDebugClient> log;
};

void tst_rpcCommands::init()
{
    store = std::make_unique<datastore>();
    water = std::make_unique<timer>(store.get(), QStringLiteral("waterTimer"), QString(), nullptr, noon);
    heat = std::make_unique<timer>(store.get(), QStringLiteral("heatTimer"), QString(), nullptr, noon);
    commands = std::make_unique<userCommands>(store.get(), water.get(), heat.get());
    log = std::make_unique<captureDebugClient>();
}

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
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("heatingOn");
    QTest::addColumn<bool>("waterOn");
    QTest::addColumn<bool>("overrideOn");
    // Both services boosted before the call.
    QTest::addColumn<bool>("boostedFirst");
    QTest::newRow("boost heating") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"heating"}})") << ""
                                   << true << false << false << false;
    QTest::newRow("boost water") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"water"}})") << ""
                                 << false << true << false << false;
    QTest::newRow("override on") << QByteArray(R"({"id":7,"method":"override","params":{"on":true}})") << "" << false
                                 << false << true << false;
    QTest::newRow("cancelboost heating") << QByteArray(
        R"({"id":7,"method":"cancelboost","params":{"service":"heating"}})")
                                         << "" << false << true << false << true;
    QTest::newRow("getState") << QByteArray(R"({"id":7,"method":"getState","params":{}})") << "" << false << false
                              << false << false;
    QTest::newRow("boost of nothing") << QByteArray(R"({"id":7,"method":"boost","params":{"service":"garage"}})")
                                      << "boost needs \"service\": \"heating\" or \"water\"" << false << false << false
                                      << false;
    QTest::newRow("advance without params")
        << QByteArray(R"({"id":7,"method":"advance"})") << "advance needs \"service\": \"heating\" or \"water\""
        << false << false << false << false;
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
        heat->boost();
        water->boost();
    }
    rpcServer http(call);
    thingsboardRPC rpc(http.host(), token, nullptr, 60000, QStringLiteral("http"));
    rpc.debug()->registerWithClient(log.get());
    rpcCommands calls(commands.get(), rpc.debug());
    connect(&rpc, &thingsboardRPC::callReceived, &calls, &rpcCommands::call);
    connect(&calls, &rpcCommands::answered, &rpc, &thingsboardRPC::reply);

    QTRY_COMPARE_WITH_TIMEOUT(http.posts.size(), 1, 10000);
    QCOMPARE(http.posts.first(), QStringLiteral("POST /api/v1/%1/rpc/7 HTTP/1.1").arg(token));
    const QJsonObject answer = QJsonDocument::fromJson(http.postBodies.first()).object();
    QCOMPARE(heat->isOn(), heatingOn);
    QCOMPARE(water->isOn(), waterOn);
    QCOMPARE(commands->overrideOn(), overrideOn);
    if (error.isEmpty()) {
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

QTEST_MAIN(tst_rpcCommands)
#include "tst_rpcCommands.moc"
