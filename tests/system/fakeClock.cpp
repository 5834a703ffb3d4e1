/*
 * Builds the environment that preloads libfaketime into a program, with either a fixed starting
 * time or an offset read from a file. For the latter, set() writes the offset and also keeps it,
 * so that nowMs() can work out the program's time without asking it.
 */
#include "fakeClock.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace
{

QString library()
{
    QString found;
    const QStringList triplets
        = QDir(QStringLiteral("/usr/lib")).entryList({ QStringLiteral("*-linux-gnu*") }, QDir::Dirs);
    for (const QString &triplet : triplets) {
        // The folder depends on the architecture, as in x86_64-linux-gnu; of several matches the
        // last listed wins, and none leaves the result empty.
        const QString candidate = QStringLiteral("/usr/lib/%1/faketime/libfaketime.so.1").arg(triplet);
        if (QFile::exists(candidate))
            found = candidate;
    }
    return found;
}

// Preloaded directly rather than through the faketime wrapper, so that a stop
// signal reaches the program itself.
QMap<QString, QString> preloaded()
{
    return { { QStringLiteral("LD_PRELOAD"), library() },
        { QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1") },
        // libfaketime is preloaded before the sanitizer's runtime.
        { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0") } };
}

} // namespace

QString fakeClock::unavailable(const QString &zone)
{
    if (library().isEmpty())
        return QStringLiteral("libfaketime is needed (scripts/setup installs faketime)");
    if (!zone.isEmpty() && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + zone))
        return QStringLiteral("the time zone data is needed (scripts/setup installs tzdata)");
    return QString();
}

QMap<QString, QString> fakeClock::startingAt(const QString &at)
{
    QMap<QString, QString> env = preloaded();
    // The @ lets the clock run on from this time; without it libfaketime would hold it still.
    env.insert(QStringLiteral("FAKETIME"), QLatin1Char('@') + at);
    return env;
}

fakeClock::fakeClock(QString file) : file(std::move(file)) { }

QMap<QString, QString> fakeClock::environment() const
{
    QMap<QString, QString> env = preloaded();
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), file);
    env.insert(QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1"));
    return env;
}

bool fakeClock::set(const QDateTime &wall)
{
    offsetSeconds = wall.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The sign marks an offset rather than an absolute time, and a negative number brings its own:
    // 1000 wanted at 400 gives +600.
    f.write((offsetSeconds >= 0 ? "+" : "") + QByteArray::number(offsetSeconds) + '\n');
    f.close();
    return true;
}

qint64 fakeClock::nowMs() const
{
    // The offset is in whole seconds, so the real clock's fraction stays: set to 1000 s at 400.7
    // s, this reads 1000700.
    return QDateTime::currentMSecsSinceEpoch() + offsetSeconds * 1000;
}
