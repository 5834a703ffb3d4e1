// The example installation at rest and healthy: its own periods, telemetry and
// remote calls against the loopback receiver (which is up all the time), for
// `seconds` after a start-up minute that is not counted. The MQTT and TCP
// samplers are left out: no broker runs, and their retries would not be a
// healthy house. Prints the controller's lines at its default level (what the
// journal gets) scaled to an hour, the plant's own lines (Control Logic)
// apart from the rest, and the most frequent of the rest.
//   bench_logVolume [seconds]   (default 600)
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "childSignal.h"
#include "virtualInstallation.h"
#include "xmlConfig.h"

namespace
{

// The copied configuration pointed at the receiver, without the MQTT and TCP samplers.
bool edit(const QString &path, quint16 port, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QStringLiteral("127.0.0.1:8080"), QStringLiteral("127.0.0.1:%1").arg(port));
    QDomDocument doc;
    if (!doc.setContent(text)) {
        *error = QStringLiteral("cannot parse ") + path;
        return false;
    }
    for (const QDomElement &e : xmlConfig::children(doc.documentElement())) {
        const QString type = e.attribute(QStringLiteral("type"));
        if (xmlConfig::tag(e) == QLatin1String("sampler")
            && (type == QLatin1String("mqtt") || type == QLatin1String("tcp")))
            doc.documentElement().removeChild(e);
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.write(doc.toByteArray());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_logVolume [seconds]\n");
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
    const quint16 port = quint16(first.mid(first.lastIndexOf(':') + 1).trimmed().toUInt());

    virtualInstallation house((warmUpSeconds + seconds + 120) * 1000);
    QString problem;
    if (!house.prepare(
            virtualInstallation::periods::standard(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn())
        || !edit(QDir(house.directory()).filePath(QStringLiteral("config.xml")), port, &problem)
        || !house.startSimulator({}) || !house.startController()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem.isEmpty() ? house.error() : problem));
        childSignal::stop(receiver);
        return 1;
    }
    // The receiver's output is drained so that it never blocks on a full pipe.
    QObject::connect(&receiver, &QProcess::readyReadStandardOutput, [&receiver]() { receiver.readAll(); });

    QTest::qWait(warmUpSeconds * 1000);
    const int from = house.controller().lines().size();
    QTest::qWait(seconds * 1000);
    const QStringList lines = house.controller().lines().mid(from);

    int plant = 0;
    QMap<QString, int> others;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String(" - Control Logic - ")))
            ++plant;
        else
            ++others[line.section(QStringLiteral(" - "), 1).replace(digits, QStringLiteral("N"))];
    }
    int rest = 0;
    for (int n : qAsConst(others))
        rest += n;
    const double perHour = 3600.0 / seconds;
    std::printf("over %d s after a %d s start, scaled to an hour:\n", seconds, warmUpSeconds);
    std::printf("  all lines           %8.0f\n", lines.size() * perHour);
    std::printf("  plant (Control Logic) %6.0f\n", plant * perHour);
    std::printf("  everything else     %8.0f\n", rest * perHour);
    QList<QPair<int, QString>> ranked;
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        ranked.append({ it.value(), it.key() });
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (int i = 0; i < ranked.size() && i < 10; ++i)
        std::printf("  %6.0f  %s\n", ranked.at(i).first * perHour, qPrintable(ranked.at(i).second.left(100)));

    house.stop();
    childSignal::stop(receiver);
    return 0;
}
