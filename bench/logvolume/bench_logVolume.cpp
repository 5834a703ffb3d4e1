// The example installation at rest and healthy, with all of its outside links up:
// telemetry and remote calls against the loopback receiver, MQTT to a mosquitto
// broker on the loopback, and a TCP client taking the pushed store. Counts the
// lines the controller writes at its default level (what the journal gets) over
// an hour, after a start-up minute that is not counted.
//
//   bench_logVolume            a simulated hour: the telemetry and MQTT periods
//                              and the MQTT refresh are 30 times shorter, so an
//                              hour's uploads and publishes happen in 120 s; the
//                              lines of those links are counted as they come,
//                              the rest (which follows the plant's own clock)
//                              scaled by 30
//   bench_logVolume --real     a real hour at the example's own periods
//   bench_logVolume --real S   S real seconds, scaled to an hour
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "childSignal.h"
#include "freePort.h"
#include "mosquittoBroker.h"
#include "mqttTestClient.h"
#include "virtualInstallation.h"
#include "xmlConfig.h"

namespace
{

const QString secret = QStringLiteral("bench-Pa55");

// The components whose work comes with the shortened periods: their lines over
// the window are an hour's worth as they stand.
const QStringList linkComponents = { QStringLiteral("Thingsboard Sampler"), QStringLiteral("Network"),
    QStringLiteral("Actions"), QStringLiteral("Cleanup"), QStringLiteral("MQTT Sampler"), QStringLiteral("TCP Sampler"),
    QStringLiteral("ThingsBoard RPC") };

struct links {
    quint16 receiver;
    quint16 broker;
    quint16 tcp;
    QString passwordFile;
    int scale;
};

void setChild(QDomElement e, const QString &tag, const QString &value)
{
    for (QDomElement c : xmlConfig::children(e)) {
        if (xmlConfig::tag(c) == tag) {
            while (c.hasChildNodes())
                c.removeChild(c.firstChild());
            c.appendChild(e.ownerDocument().createTextNode(value));
            return;
        }
    }
    QDomElement c = e.ownerDocument().createElement(tag);
    c.appendChild(e.ownerDocument().createTextNode(value));
    e.appendChild(c);
}

int childNumber(const QDomElement &e, const QString &tag, int otherwise)
{
    for (const QDomElement &c : xmlConfig::children(e)) {
        if (xmlConfig::tag(c) == tag)
            return c.text().trimmed().toInt();
    }
    return otherwise;
}

// The house's config.xml gets the example's samplers back (the test copy leaves
// them out), pointed at the loopback peers, with periods `scale` times shorter.
bool addLinks(const QString &path, const links &to, QString *error)
{
    QFile example(QStringLiteral(HESTAVAR_EXAMPLE_DIR "/config.xml"));
    QFile file(path);
    QDomDocument source;
    QDomDocument doc;
    if (!example.open(QIODevice::ReadOnly) || !source.setContent(&example) || !file.open(QIODevice::ReadOnly)
        || !doc.setContent(&file)) {
        *error = QStringLiteral("cannot read the configuration");
        return false;
    }
    file.close();
    QDomElement root = doc.documentElement();
    for (const QDomElement &e : xmlConfig::children(source.documentElement())) {
        if (xmlConfig::tag(e) != QLatin1String("sampler"))
            continue;
        QDomElement s = doc.importNode(e, true).toElement();
        const QString type = s.attribute(QStringLiteral("type"));
        if (type == QLatin1String("thingsboardjson")) {
            setChild(s, QStringLiteral("uri"),
                QStringLiteral("http://127.0.0.1:%1/api/v1/$APIKEY/telemetry").arg(to.receiver));
        } else if (type == QLatin1String("mqtt")) {
            setChild(s, QStringLiteral("port"), QString::number(to.broker));
            setChild(s, QStringLiteral("passwordfile"), to.passwordFile);
            setChild(s, QStringLiteral("refresh"), QString::number(qMax(1, 300 / to.scale)));
        } else if (type == QLatin1String("tcp")) {
            setChild(s, QStringLiteral("port"), QString::number(to.tcp));
        }
        const int period = childNumber(s, QStringLiteral("period"), 0);
        if (period > 0)
            setChild(s, QStringLiteral("period"), QString::number(qMax(1, period / to.scale)));
        root.appendChild(s);
    }
    for (QDomElement e : xmlConfig::children(root)) {
        if (xmlConfig::tag(e) == QLatin1String("thingsboardrpc"))
            setChild(e, QStringLiteral("host"), QStringLiteral("127.0.0.1:%1").arg(to.receiver));
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.write(doc.toByteArray());
    return true;
}

// A default route whatever the machine has: the network worker sends only along one.
bool addDefaultRoute(const QString &sysroot, QString *error)
{
    QDir().mkpath(sysroot + QStringLiteral("/proc/net"));
    QFile route(sysroot + QStringLiteral("/proc/net/route"));
    if (!route.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write ") + route.fileName();
        return false;
    }
    route.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool real = args.removeAll(QStringLiteral("--real")) > 0;
    const int scale = real ? 1 : 30;
    const int seconds = args.isEmpty() ? 3600 / scale : args.first().toInt();
    if (seconds <= 0 || args.size() > 1 || (!real && !args.isEmpty())) {
        std::fprintf(stderr, "usage: bench_logVolume [--real [seconds]]\n");
        return 2;
    }
    const int warmUpSeconds = 60;

    QProcess receiver;
    receiver.start(QStringLiteral(RECEIVER_BIN), { QStringLiteral("--token"), QStringLiteral("demoDeviceToken") });
    QByteArray first;
    if (!receiver.waitForStarted(10000)
        || !QTest::qWaitFor([&]() { return (first += receiver.readAllStandardOutput()).contains('\n'); }, 10000)) {
        std::fprintf(stderr, "the telemetry receiver did not start\n");
        childSignal::stop(receiver);
        return 1;
    }
    // The receiver prints each body it took on a line; counted, and drained so that it never blocks.
    qint64 uploads = 0;
    QObject::connect(&receiver, &QProcess::readyReadStandardOutput,
        [&receiver, &uploads]() { uploads += receiver.readAllStandardOutput().count('\n'); });

    mosquittoBroker broker;
    broker.addUser(QStringLiteral("hestavar"), secret);
    broker.addUser(QStringLiteral("watcher"), secret);
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start (scripts/setup installs it)\n");
        childSignal::stop(receiver);
        return 1;
    }
    const links to { quint16(first.mid(first.lastIndexOf(':') + 1).trimmed().toUInt()), broker.port(), freeTcpPort(),
        broker.writeFile(QStringLiteral("client.pw"), secret.toUtf8() + '\n'), scale };

    virtualInstallation house((warmUpSeconds + seconds + 120) * 1000);
    QString problem;
    if (!house.prepare(
            virtualInstallation::periods::standard(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn())
        || !addLinks(QDir(house.directory()).filePath(QStringLiteral("config.xml")), to, &problem)
        || !addDefaultRoute(house.directory() + QStringLiteral("/sysroot"), &problem) || !house.startSimulator({})
        || !house.startController()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem.isEmpty() ? house.error() : problem));
        childSignal::stop(receiver);
        return 1;
    }

    // A client of the pushed store for the whole time, reading all it gets.
    QTcpSocket client;
    qint64 streamed = 0;
    QObject::connect(&client, &QTcpSocket::readyRead, [&]() { streamed += client.readAll().size(); });
    const bool clientConnected = QTest::qWaitFor(
        [&]() {
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.connectToHost(QHostAddress::LocalHost, to.tcp);
            return client.waitForConnected(500);
        },
        20000);
    if (!clientConnected) {
        std::fprintf(stderr, "the TCP sample server did not accept the client\n");
        house.stop();
        childSignal::stop(receiver);
        return 1;
    }

    // Home Assistant's side: every message the controller publishes.
    mqttTestClient watcher(broker.port(), QStringLiteral("watcher"), secret);
    watcher.subscribe(QStringLiteral("hestavar/virtual-house/#"));
    const auto published = [&watcher]() {
        int n = 0;
        for (const QString &topic : watcher.topics())
            n += watcher.received(topic).size();
        return n;
    };

    QTest::qWait(warmUpSeconds * 1000);
    const int from = house.controller().lines().size();
    const qint64 streamedBefore = streamed;
    const int publishedBefore = published();
    const qint64 uploadsBefore = uploads;
    QTest::qWait(seconds * 1000);
    const QStringList lines = house.controller().lines().mid(from);
    const qint64 streamedInWindow = streamed - streamedBefore;
    const int publishedInWindow = published() - publishedBefore;
    const qint64 uploadsInWindow = uploads - uploadsBefore;

    // Scaled to an hour: the plant's and the rest's lines by the window's share
    // of an hour, the links' lines by what of an hour of their work the window held.
    const double hourShare = 3600.0 / seconds;
    const double linkShare = hourShare / scale;
    double plant = 0;
    double linked = 0;
    double rest = 0;
    QMap<QString, double> ranked;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (const QString &line : lines) {
        const QString component = line.section(QStringLiteral(" - "), 1, 1);
        const bool link = linkComponents.contains(component) || !line.contains(QLatin1String(" : Level"));
        const double weight = link ? linkShare : hourShare;
        if (component == QLatin1String("Control Logic"))
            plant += weight;
        else if (link)
            linked += weight;
        else
            rest += weight;
        ranked[line.section(QStringLiteral(" - "), 1).replace(digits, QStringLiteral("N"))] += weight;
    }
    std::printf("%s: %d s after a %d s start, telemetry every %d s, MQTT every %d ms\n",
        real ? "real time" : "simulated hour", seconds, warmUpSeconds, 30 / scale, 2000 / scale);
    std::printf("in the window: %lld uploads taken by the receiver, %d MQTT messages seen by a watcher, %lld bytes "
                "streamed to the TCP client\n",
        static_cast<long long>(uploadsInWindow), publishedInWindow, static_cast<long long>(streamedInWindow));
    std::printf("lines an hour at the default level:\n");
    std::printf("  all                   %8.1f\n", plant + linked + rest);
    std::printf("  plant (Control Logic) %8.1f\n", plant);
    std::printf("  telemetry, RPC, MQTT, TCP %4.1f\n", linked);
    std::printf("  everything else       %8.1f\n", rest);
    QList<QPair<double, QString>> top;
    for (auto it = ranked.cbegin(); it != ranked.cend(); ++it)
        top.append({ it.value(), it.key() });
    std::sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (int i = 0; i < top.size() && i < 10; ++i)
        std::printf("  %8.1f  %s\n", top.at(i).first, qPrintable(top.at(i).second.left(100)));

    house.stop();
    client.abort();
    broker.stop();
    childSignal::stop(receiver);
    return 0;
}
