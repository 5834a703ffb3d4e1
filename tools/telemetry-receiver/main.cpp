/*
 * Runs a loopback telemetry receiver as a process that another program can drive through its
 * standard streams. Options are checked first, then the receiver listens, and from there one event
 * loop serves both the network and the commands on standard input. Results go to standard output,
 * refusals and errors to standard error. Bad options exit with 2, a failure to listen at the start
 * with 1.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "programVersion.h"
#include "telemetryReceiver.h"

namespace
{

bool listenAndSay(telemetryReceiver &receiver, quint16 port)
{
    if (!receiver.listen(port)) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u: %s\n", unsigned(port), qPrintable(receiver.errorString()));
        return false;
    }
    // Prints the port really bound, which differs from the requested one when that was 0. The
    // flush matters because stdout to a pipe is block buffered, and a waiting reader would not see
    // the line.
    std::printf("Listening on 127.0.0.1:%u\n", unsigned(receiver.port()));
    std::fflush(stdout);
    return true;
}

} // namespace

// hestavar-telemetry-receiver [--port N] [--token T] [--status S]
// Prints "Listening on 127.0.0.1:<port>" once, then every accepted body on a line of its own.
// Lines on standard input switch it: "stop" closes the port (as a server that is down),
// "start" listens on the same port again, "call <method> [<params JSON>]" queues a
// device RPC call; the device's answer is printed as "RPC answer <id> <body>".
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
    const QCommandLineOption statusOption(QStringLiteral("status"),
        QStringLiteral("Answer every telemetry call with this HTTP status (e.g. 401, 503)."), QStringLiteral("status"),
        QStringLiteral("0"));
    parser.addOption(portOption);
    parser.addOption(tokenOption);
    parser.addOption(statusOption);
    parser.process(app);

    QByteArray token = parser.value(tokenOption).toUtf8();
    // An empty --token counts as none, so the environment is consulted then too.
    if (token.isEmpty())
        token = qgetenv("HESTAVAR_RECEIVER_TOKEN");
    if (token.isEmpty()) {
        std::fprintf(stderr, "No device token: give --token or set HESTAVAR_RECEIVER_TOKEN\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to quint16, where 65536 would become 0 and quietly ask
    // for any free port.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "Invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    bool statusOk = false;
    const int status = parser.value(statusOption).toInt(&statusOk);
    // 0 is the option's default and passes as no fixed status; otherwise 200 to 599 is accepted,
    // so 199 and 600 are refused.
    if (!statusOk || (status != 0 && (status < 200 || status > 599))) {
        std::fprintf(stderr, "Invalid status: %s\n", qPrintable(parser.value(statusOption)));
        return 2;
    }

    telemetryReceiver receiver(token);
    receiver.setStatus(status);
    if (!listenAndSay(receiver, quint16(port)))
        return 1;
    // Kept because the option may have been 0: "start" must come back on the port already
    // announced, not on a new one.
    const quint16 boundPort = receiver.port();

    QObject::connect(&receiver, &telemetryReceiver::bodyAccepted, [](const QByteArray &body) {
        // Written by length rather than as a C string, so a zero byte in the body does not cut it
        // short.
        std::fwrite(body.constData(), 1, size_t(body.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    QObject::connect(&receiver, &telemetryReceiver::rpcAnswered, [](int id, const QByteArray &body) {
        std::printf("RPC answer %d %s\n", id, body.constData());
        std::fflush(stdout);
    });
    QObject::connect(&receiver, &telemetryReceiver::requestRefused,
        [](int refusedWith) { std::fprintf(stderr, "Refused a request with status %d\n", refusedWith); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char chunk[256];
        // A single read per activation cannot block the event loop, since the notifier has just
        // reported input; anything beyond 256 bytes activates it again.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // A descriptor at end of file stays readable, so the notifier would otherwise fire
            // without end.
            input.setEnabled(false); // end of input: keep serving as we are
            return;
        }
        pending.append(chunk, int(got));
        int end;
        // A read may stop in mid-line. With "sto" and then "p\nstart\n", the first pass finds no
        // newline and waits, and the second runs both commands.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "stop") {
                receiver.close();
                std::printf("Stopped\n");
                std::fflush(stdout);
            } else if (command == "start") {
                // A failure here is only reported; the process stays up and "start" can be tried
                // again.
                listenAndSay(receiver, boundPort);
            } else if (command.startsWith("call ")) {
                const QByteArray call = command.mid(5).trimmed();
                const int space = call.indexOf(' ');
                receiver.queueCall(call.left(space), space < 0 ? QByteArray() : call.mid(space + 1));
            } else {
                // A bare "call" ends up here as well, because trimming removes the space the
                // prefix test looks for.
                std::fprintf(stderr, "Unknown command: %s\n", command.constData());
            }
        }
    });
    return QCoreApplication::exec();
}
