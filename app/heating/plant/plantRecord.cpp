/*
 * Keeps a small JSON file that carries the boiler's last stop from one process to the next. Each
 * write is a whole new record stamped with the current boot id; load() turns the stored boot-clock
 * times back into an age and a remainder, and refuses a record with another boot id. A record has
 * one of two shapes: a stop time with the end of the overrun, or just the mark that the boiler may
 * be on. overrunPaid() goes through load() first, because it must keep the stop that was written
 * before.
 */
#include "plantRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>
#include <utility>

#include "platform.h"
#include "safeFile.h"

namespace
{

const qint64 recordLimit = 4096;

} // namespace

plantRecord::plantRecord(QString path) : plantRecord(std::move(path), clock()) { }

plantRecord::plantRecord(QString path, clock c) : m_path(std::move(path)), m_clock(std::move(c)) { }

qint64 plantRecord::bootTimeMs()
{
    // Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345.
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString plantRecord::currentBootId()
{
    QFile file(platform::path(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

QString plantRecord::inStateDirectory()
{
    return platform::stateDirectory() + QStringLiteral("/plant.json");
}

bool plantRecord::boilerStopped(qint64 overrunMs, QString *error)
{
    const qint64 now = m_clock.bootMs();
    // A negative overrun counts as none, so the end never lies before the stop. A stop at 50000
    // that owes 180000 is stored as 50000 and 230000.
    return write(now, now + qMax<qint64>(0, overrunMs), error);
}

bool plantRecord::overrunPaid(QString *error)
{
    qint64 since = 0;
    qint64 owed = 0;
    QString why;
    if (!load(&since, &owed, &why))
        return true;
    const qint64 now = m_clock.bootMs();
    // load() gives an age, so the stop time is rebuilt from it: at 80000 with an age of 30000 it
    // is 50000 again, later only by the time between the two clock readings.
    return write(now - since, now, error);
}

bool plantRecord::boilerMayBeOn(QString *error)
{
    QJsonObject record;
    record.insert(QStringLiteral("boot"), m_clock.bootId());
    record.insert(QStringLiteral("boilerMayBeOn"), true);
    return safeFile::write(m_path, QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n', error);
}

bool plantRecord::write(qint64 stoppedAt, qint64 overrunUntil, QString *error)
{
    QJsonObject record;
    record.insert(QStringLiteral("boot"), m_clock.bootId());
    // JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53.
    record.insert(QStringLiteral("boilerStopped"), double(stoppedAt));
    record.insert(QStringLiteral("overrunUntil"), double(overrunUntil));
    return safeFile::write(m_path, QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n', error);
}

bool plantRecord::load(qint64 *sinceStopMs, qint64 *overrunLeftMs, QString *why, bool *mayBeOn) const
{
    if (mayBeOn)
        *mayBeOn = false;
    if (!QFile::exists(m_path))
        return false;
    QByteArray data;
    if (!safeFile::read(m_path, recordLimit, &data, why))
        return false;
    const QJsonObject record = QJsonDocument::fromJson(data).object();
    const QJsonValue stopped = record.value(QStringLiteral("boilerStopped"));
    const QJsonValue until = record.value(QStringLiteral("overrunUntil"));
    const bool unconfirmed = record.value(QStringLiteral("boilerMayBeOn")).toBool();
    // Broken JSON parses to an empty object and is turned away here as well.
    if (!unconfirmed && (!stopped.isDouble() || !until.isDouble())) {
        *why = QStringLiteral("%1 is not a plant record").arg(m_path);
        return false;
    }
    if (record.value(QStringLiteral("boot")).toString() != m_clock.bootId()) {
        *why = QStringLiteral("%1 is of an earlier boot").arg(m_path);
        return false;
    }
    if (unconfirmed) {
        if (mayBeOn)
            *mayBeOn = true;
        *sinceStopMs = 0;
        *overrunLeftMs = 0;
        return true;
    }
    // With a stop at 50000 and an end at 230000, a load at 80000 gives an age of 30000 and 150000
    // still owed.
    const qint64 now = m_clock.bootMs();
    const qint64 since = now - qint64(stopped.toDouble());
    // A stop in the future cannot be of this boot, whatever its id says.
    if (since < 0) {
        *why = QStringLiteral("%1 lies in the future").arg(m_path);
        return false;
    }
    *sinceStopMs = since;
    *overrunLeftMs = qMax<qint64>(0, qint64(until.toDouble()) - now);
    return true;
}
