// How fast one boiler switch board polls its card over the virtual bus, and
// what one poll costs in CPU time. The bus runs in-process on its own thread;
// the card answers every read at once, so no retry wait is ever taken.
//
//   card_poll [seconds]      (default 3; the run stops by itself)

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

#include "boilerSwitchBoard.h"
#include "datastore.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "i2cInterface.h"
#include "relayCardModel.h"

namespace
{

// User and system time used so far: RUSAGE_SELF counts every thread of the process, RUSAGE_THREAD
// only the calling one. A cost is the difference of two readings.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3.0;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The bus is given a pointer to the card, so the card is declared first and destroyed after
    // it.
    relayCardModel card;
    i2cBusThread bus;
    const QString socket = dir.filePath(QStringLiteral("bus.sock"));
    if (!bus.start(socket)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(socket));
        return 1;
    }
    bus.server()->addDevice(relayCardModel::defaultAddress, &card);

    i2cInterface i2c;
    QDomDocument ifDoc;
    ifDoc.setContent(
        QStringLiteral("<interface type=\"i2c\"><name>bus1</name><device>%1</device></interface>").arg(socket));
    i2c.configure(ifDoc.documentElement());
    QList<interface *> interfaces { &i2c };

    datastore store;
    boilerSwitchBoard board(&store, &interfaces);
    QObject::connect(
        &board, &instrument::resultAvailable, &store, qOverload<const QString &, const QVariant &>(&datastore::store));
    QDomDocument doc;
    // The period is an hour in milliseconds, far longer than the default run, so the direct
    // takeSample calls below set the pace.
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend>"
                                  "<interface>bus1</interface><period>3600000</period></instrument>"));
    board.configure(doc.documentElement());
    board.start();
    store.store(QStringLiteral("card1Power1Demand"), true);

    // Warm up, then measure.
    for (int i = 0; i < 20; ++i)
        board.takeSample();

    const double processStart = cpuSeconds(RUSAGE_SELF);
    // takeSample runs on this thread, so the thread figure leaves out the bus thread, which the
    // process figure includes.
    const double threadStart = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer clock;
    clock.start();
    long polls = 0;
    const qint64 limitMs = static_cast<qint64>(seconds * 1000);
    // The time is checked between polls, so the last one may run past the limit; the rates
    // therefore use the wall time read after the loop.
    while (clock.elapsed() < limitMs && polls < 1000000) {
        board.takeSample();
        ++polls;
    }
    const double wall = clock.nsecsElapsed() / 1e9;
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processStart;
    const double threadCpu = cpuSeconds(RUSAGE_THREAD) - threadStart;
    board.stop();

    const double perPollProcessUs = processCpu / polls * 1e6;
    const double perPollThreadUs = threadCpu / polls * 1e6;
    std::printf("polls                        %ld in %.2f s\n", polls, wall);
    // The 14 transfers per poll are a fixed factor, not a measurement, so a change to the board's
    // poll has to be carried over here.
    std::printf("polls per second             %.0f (%.0f register transfers/s)\n", polls / wall, 14 * polls / wall);
    std::printf("CPU per poll, poll thread    %.1f us\n", perPollThreadUs);
    std::printf("CPU per poll, with bus model %.1f us\n", perPollProcessUs);
    // Each second of 1e6 us holds two polls, so the percentage is 2 * cost / 1e4: at 200 us per
    // poll, 0.04 %.
    std::printf("two cards at 1 Hz            %.4f %% of one core (poll threads only)\n", 2 * perPollThreadUs / 1e4);
    std::printf("                             %.4f %% of one core (with the bus model)\n", 2 * perPollProcessUs / 1e4);
    return 0;
}
