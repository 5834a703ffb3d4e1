// bench_storage
//
// A simulated day of the history recorder and the boiler counters on a clock of
// their own, with seven days of history already on the card: the bytes they
// pass to write() (the kernel's wchar) and their fsync and fdatasync calls
// (counted here), at idle and on a heating day. The household state file is
// written only when a button is pressed, so neither day writes it.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <dlfcn.h>

#include "boilerCounterRecorder.h"
#include "datastore.h"
#include "historyRecorder.h"
#include "historyRing.h"
#include "safeFile.h"

namespace
{

int flushes = 0;

template <class Call> Call real(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct figures {
    qint64 bytes = 0;
    int flushes = 0;
};

// `days` days from local midnight: a sample a minute, a counter tick a second;
// with `heating` the burner runs 10 minutes in every 30 from 06:00 to 09:00
// and from 16:00 to 22:00. The journal is folded once a day, at a time of day
// that moves: a day's figures are the average over the days.
figures simulateDays(const QString &dir, bool heating, int days)
{
    const qint64 midnight = QDateTime(QDate(2027, 1, 4), QTime(0, 0)).toMSecsSinceEpoch();
    qint64 now = midnight;
    const QString historyFile = dir + QStringLiteral("/history.bin");
    {
        historyRing week;
        for (int i = 0; i < historyRing::sevenDays; ++i) {
            historySample s;
            s.time = midnight - qint64(historyRing::sevenDays - i) * 60000;
            s.flow = 40;
            s.ret = 35;
            s.air = 20;
            s.pressure = 1.4f;
            week.append(s);
        }
        safeFile::write(historyFile, week.serialise());
    }
    datastore store;
    store.store(QStringLiteral("flowtemperature"), 40.0);
    store.store(QStringLiteral("returntemperature"), 35.0);
    store.store(QStringLiteral("SysTemperature"), 20.0);
    store.store(QStringLiteral("card1Pressure1"), 1.4);
    store.store(QStringLiteral("heatTimerOn"), heating);
    store.store(QStringLiteral("thermostatPower1Sense"), heating);
    boilerCounterRecorder::settings settings;
    settings.burnerKey = QStringLiteral("card1Power2Control");
    settings.pumpKey = QStringLiteral("card1Power1Control");
    settings.heatStat = QStringLiteral("thermostatPower1Sense");
    settings.boilerKw = 24;
    historyRecorder history(&store, historyFile, nullptr, [&now] { return now; });
    boilerCounterRecorder counters(
        &store, settings, dir + QStringLiteral("/boilerCounters.bin"), nullptr, [&now] { return now; });
    history.restore();
    counters.restore();

    const qint64 bytesBefore = bytesWritten();
    const int flushesBefore = flushes;
    for (qint64 second = 0; second < qint64(days) * 24 * 3600; ++second) {
        now = midnight + second * 1000;
        const int minute = int(second / 60) % (24 * 60);
        const bool period = (minute >= 6 * 60 && minute < 9 * 60) || (minute >= 16 * 60 && minute < 22 * 60);
        const bool burner = heating && period && minute % 30 < 10;
        store.store(QStringLiteral("card1Power2Control"), burner);
        store.store(QStringLiteral("card1Power1Control"), burner);
        counters.tick();
        if (second % 60 == 0)
            history.sample();
    }
    // The stop at the end of the day.
    history.save();
    counters.save();
    return { (bytesWritten() - bytesBefore) / days, (flushes - flushesBefore) / days };
}

} // namespace

extern "C" int fsync(int fd)
{
    ++flushes;
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int fdatasync(int fd)
{
    ++flushes;
    static const auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int days = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    QTemporaryDir idleDir;
    QTemporaryDir heatingDir;
    const figures idle = simulateDays(idleDir.path(), false, days);
    const figures heating = simulateDays(heatingDir.path(), true, days);
    historyRing full;
    for (int i = 0; i < historyRing::sevenDays; ++i)
        full.append(historySample());
    const qint64 wholeRing = full.serialise().size();
    std::printf("history + boiler counters, a day on average over %d simulated days, seven days of history on the "
                "card\n",
        days);
    std::printf("  idle:         %8.1f kB to write(), %4d fsync/fdatasync\n", idle.bytes / 1024.0, idle.flushes);
    std::printf("  heating day:  %8.1f kB to write(), %4d fsync/fdatasync\n", heating.bytes / 1024.0, heating.flushes);
    std::printf("  the ring rewritten whole every 10 minutes instead: %.1f kB a day (%lld bytes a time, 144 times)\n",
        double(wholeRing) * 144 / 1024.0, static_cast<long long>(wholeRing));
    return 0;
}
