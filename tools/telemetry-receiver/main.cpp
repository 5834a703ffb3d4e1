#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include "programVersion.h"
#include "telemetryReceiver.h"

// hestavar-telemetry-receiver [--port N] [--token T]
// Prints "Listening on 127.0.0.1:<port>" once, then every accepted body on a line of its own.
int main(int argc, char *argv[])
{
    if (programVersion::printIfAsked(argc, argv, "hestavar-telemetry-receiver"))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hestavar-telemetry-receiver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loopback receiver for ThingsBoard device telemetry (POST /api/v1/<token>/telemetry)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0: any free)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption tokenOption(QStringLiteral("token"),
        QStringLiteral("Device token to accept (default: $HESTAVAR_RECEIVER_TOKEN)."), QStringLiteral("token"));
    parser.addOption(portOption);
    parser.addOption(tokenOption);
    parser.process(app);

    QByteArray token = parser.value(tokenOption).toUtf8();
    if (token.isEmpty())
        token = qgetenv("HESTAVAR_RECEIVER_TOKEN");
    if (token.isEmpty()) {
        std::fprintf(stderr, "No device token: give --token or set HESTAVAR_RECEIVER_TOKEN\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "Invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    telemetryReceiver receiver(token);
    if (!receiver.listen(quint16(port))) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(receiver.errorString()));
        return 1;
    }
    std::printf("Listening on 127.0.0.1:%u\n", unsigned(receiver.port()));
    std::fflush(stdout);

    QObject::connect(&receiver, &telemetryReceiver::bodyAccepted, [](const QByteArray &body) {
        std::fwrite(body.constData(), 1, size_t(body.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    QObject::connect(&receiver, &telemetryReceiver::requestRefused,
        [](int status) { std::fprintf(stderr, "Refused a request with status %d\n", status); });
    return QCoreApplication::exec();
}
