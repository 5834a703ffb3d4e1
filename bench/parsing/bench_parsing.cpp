// Time to take one large read apart: the native-transfer parser on marker
// garbage and on good frames, the log stream reader on bytes that each look
// like a message start. Both must stay linear in the size of the read.
// Prints one line per figure; every loop is bounded.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "datastoreElementType.h"
#include "debugMessage.h"
#include "debugStreamReader.h"
#include "nativeTransferParser.h"

namespace
{

// Hands the parser one read as the interface would, without an interface.
class feedParser : public nativeTransferParser
{
public:
    feedParser() : nativeTransferParser(nullptr) { setBufferSize(16 * 1024 * 1024); }
    int feed(const QByteArray &read)
    {
        int packets = 0;
        connect(this, &parser::dataOut, this, [&packets]() { ++packets; });
        buffer = read;
        newDataInBuffer();
        disconnect(this, &parser::dataOut, this, nullptr);
        return packets;
    }
};

void report(const char *what, int mebibytes, int items, qint64 ns)
{
    std::printf("%-40s %3d MiB  %8d out  %9.1f ms  %8.1f MiB/s\n", what, mebibytes, items, double(ns) / 1e6,
        mebibytes * 1e9 / double(ns));
}

void markerPairs(int mebibytes)
{
    const QByteArray read = QByteArray("\xAB\xCD", 2).repeated(mebibytes * 512 * 1024);
    feedParser parser;
    QElapsedTimer clock;
    clock.start();
    const int packets = parser.feed(read);
    report("native transfer, marker pairs", mebibytes, packets, clock.nsecsElapsed());
}

void goodFrames(int mebibytes)
{
    const QByteArray frame = datastoreElementType(QStringLiteral("roomTemperature"), 21.5).serialise();
    const QByteArray read = frame.repeated(mebibytes * 1024 * 1024 / frame.size());
    feedParser parser;
    QElapsedTimer clock;
    clock.start();
    const int packets = parser.feed(read);
    report("native transfer, element frames", mebibytes, packets, clock.nsecsElapsed());
}

void logStreamFF(int mebibytes)
{
    debugStreamReader reader(64 * 1024 * 1024);
    reader.append(QByteArray(mebibytes * 1024 * 1024, '\xFF'));
    QElapsedTimer clock;
    clock.start();
    debugMessage message;
    int messages = 0;
    while (reader.next(&message))
        ++messages;
    report("log stream reader, 0xFF bytes", mebibytes, messages, clock.nsecsElapsed());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    for (const int mebibytes : { 1, 4 }) {
        markerPairs(mebibytes);
        goodFrames(mebibytes);
        logStreamFF(mebibytes);
    }
    return 0;
}
