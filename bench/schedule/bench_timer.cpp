// Loads a control file of N periods (default 9000, just under the 1 MiB a
// control file may have), then times Advance and the next-switch text, the two
// calls that walk a whole day or week of the programme under the timer's lock.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "timer.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 9000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heatTimer.xml"));
    QByteArray content = "<heatingtimer>";
    // Short periods every few minutes, every day: the worst case for a walk over the day.
    for (int i = 0; i < count; ++i)
        content += QStringLiteral("<period><daymask>127</daymask><starthour>%1</starthour><startminute>%2</startminute>"
                                  "<duration>2</duration></period>")
                       .arg((i * 7 / 60) % 24)
                       .arg(i * 7 % 60)
                       .toUtf8();
    content += "</heatingtimer>";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return 1;
    f.close();

    const QDateTime at(QDate(2026, 12, 14), QTime(0, 1));
    timer t(nullptr, QStringLiteral("heatTimer"), path, nullptr, [&at]() { return at; });
    QElapsedTimer clock;
    clock.start();
    t.readCtrlFile();
    const qint64 loadMs = clock.elapsed();

    const int rounds = 200;
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        t.advance(); // press and cancel alternate
    const double advanceUs = clock.nsecsElapsed() / 1000.0 / rounds;
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        (void)t.nextSwitchText();
    const double nextUs = clock.nsecsElapsed() / 1000.0 / rounds;

    std::printf("periods in file %d, kept %d (%zu bytes)\n", count, int(t.programme().size()), size_t(content.size()));
    std::printf("load            %lld ms\n", static_cast<long long>(loadMs));
    std::printf("advance         %.1f us per press\n", advanceUs);
    std::printf("next switch     %.1f us per call\n", nextUs);
    return 0;
}
