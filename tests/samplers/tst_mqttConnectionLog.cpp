#include <QTest>

#include <memory>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "mqttConnectionLog.h"
#include "repeatedFailure.h"

// An hour of a broker that cannot be used, on a faked clock, as libmosquitto
// reports it: an attempt a minute (its longest retry delay). What a terminal at
// the default level shows of it is a handful of lines.
class tst_mqttConnectionLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void brokerUnusableForAnHour_data();
    void brokerUnusableForAnHour();
    void shortOutageIsToldAtBothEnds();
    void libraryLinesOncePerFailure();

private:
    // The lines at the default level (0 and 1).
    QStringList shown() const;

    qint64 nowMs = 0;
    std::unique_ptr<captureDebugClient> log;
    std::unique_ptr<debugComponent> component;
};

void tst_mqttConnectionLog::init()
{
    nowMs = 0;
    repeatedFailure::useClock([this]() { return nowMs; });
    component = std::make_unique<debugComponent>();
    log = std::make_unique<captureDebugClient>();
    component->configure(QStringLiteral("MQTT Sampler"), 303, -1);
    component->registerWithClient(log.get());
}

void tst_mqttConnectionLog::cleanup()
{
    repeatedFailure::useClock(nullptr);
}

QStringList tst_mqttConnectionLog::shown() const
{
    QStringList lines;
    for (const debugMessage &m : log->messages()) {
        if (m.level <= 1)
            lines.append(m.debugData);
    }
    return lines;
}

void tst_mqttConnectionLog::brokerUnusableForAnHour_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("first");
    QTest::newRow("broker absent") << "absent"
                                   << "Cannot connect to MQTT broker 10.0.0.2 port 1883: Connection refused; retrying";
    QTest::newRow("login refused") << "refused"
                                   << "MQTT broker refused the connection: Connection Refused: not authorised.";
    // Each connection is dropped half a minute after it was made.
    QTest::newRow("broker drops every connection")
        << "flapping" << "Lost connection to MQTT broker: The connection was lost.; reconnecting";
}

void tst_mqttConnectionLog::brokerUnusableForAnHour()
{
    QFETCH(QString, fault);
    QFETCH(QString, first);
    mqttConnectionLog connection(component.get(), QStringLiteral("10.0.0.2"), 1883);
    if (fault == QLatin1String("flapping")) {
        connection.connected();
        nowMs = mqttConnectionLog::heldMs;
        connection.held();
        log->clear();
    }
    for (int minute = 1; minute <= 61; ++minute) {
        nowMs = qint64(minute) * 60000;
        if (fault == QLatin1String("absent")) {
            connection.attemptFailed(QStringLiteral("Connection refused"));
        } else if (fault == QLatin1String("refused")) {
            connection.refused(QStringLiteral("Connection Refused: not authorised."));
            connection.attemptFailed(QStringLiteral("The connection was refused."));
        } else {
            connection.lost(QStringLiteral("The connection was lost."));
            nowMs += 1000;
            connection.connected();
        }
    }
    // Mended: a connection that holds.
    nowMs = 62 * 60000;
    connection.connected();
    nowMs += mqttConnectionLog::heldMs;
    connection.held();
    QVERIFY(!connection.failing());

    const QStringList lines = shown();
    QVERIFY2(lines.size() <= 4, qPrintable(QStringLiteral("%1 lines: %2").arg(lines.size()).arg(lines.join(" | "))));
    QCOMPARE(lines.value(0), first);
    const QString kind = QStringLiteral("No connection to MQTT broker 10.0.0.2 port 1883");
    QVERIFY2(lines.value(1).startsWith(kind + " - ") && lines.value(1).endsWith(" more times in the last hour"),
        qPrintable(lines.value(1)));
    QCOMPARE(lines.last(), kind + QStringLiteral(" - back after 3720 s"));
}

void tst_mqttConnectionLog::shortOutageIsToldAtBothEnds()
{
    mqttConnectionLog connection(component.get(), QStringLiteral("127.0.0.1"), 1883);
    connection.connected();
    connection.held();
    nowMs = 1000;
    connection.lost(QStringLiteral("The connection was lost."));
    nowMs = 3000;
    connection.attemptFailed(QStringLiteral("Connection refused"));
    nowMs = 7000;
    connection.connected();
    nowMs += mqttConnectionLog::heldMs;
    connection.held();
    QCOMPARE(shown(),
        QStringList({ "Connected to MQTT broker 127.0.0.1 port 1883",
            "Lost connection to MQTT broker: The connection was lost.; reconnecting",
            "No connection to MQTT broker 127.0.0.1 port 1883 - back after 66 s" }));
}

void tst_mqttConnectionLog::libraryLinesOncePerFailure()
{
    mqttConnectionLog connection(component.get(), QStringLiteral("127.0.0.1"), 8883);
    const QString verify = QStringLiteral("OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed");
    for (int attempt = 0; attempt < 60; ++attempt) {
        connection.libraryLine(verify);
        connection.libraryLine(QStringLiteral("Error: protocol error"));
        connection.attemptFailed(QStringLiteral("A TLS error occurred."));
    }
    QCOMPARE(log->count(QStringLiteral("MQTT library: ") + verify), 1);
    QCOMPARE(log->count(QStringLiteral("MQTT library: Error: protocol error")), 1);
    // After the failure has ended the same trouble is told again.
    connection.connected();
    connection.held();
    connection.libraryLine(verify);
    QCOMPARE(log->count(QStringLiteral("MQTT library: ") + verify), 2);
}

QTEST_GUILESS_MAIN(tst_mqttConnectionLog)
#include "tst_mqttConnectionLog.moc"
