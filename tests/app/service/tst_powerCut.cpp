/*
 * Runs short write sequences against the household state, sample history, heating programme and
 * telemetry spool, then reads back the files left after a cut. Four tests give powerCut::everyCut
 * callbacks that prepare a folder, do the writes while reporting each finished step through
 * `reached`, and check the image folder. The checker gets the number of finished steps and uses it
 * to index a list of expected contents, accepting the last finished step or the one under way.
 * That makes the order of steps in the writer and in the list one contract: change both together.
 * The last test checks file permissions instead.
 */
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "historyRecorder.h"
#include "householdState.h"
#include "powerCut.h"
#include "telemetrySpool.h"
#include "timer.h"
#include "userCommands.h"

// A power cut at every write, sync, rename, link and removal of the files the
// controller keeps, dropping what was not synced: the next start reads each of
// them back whole, never older than what the last finished save had written.
class tst_powerCut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void householdState();
    void history();
    void savedProgramme();
    void telemetrySpool();
    void householdFilesArePrivate();

private:
    // The writers work in this folder; the checks after a cut read from image() instead.
    QString folder() const { return dir->filePath(QStringLiteral("run")); }
    QString image() const { return dir->filePath(QStringLiteral("image")); }

    std::unique_ptr<QTemporaryDir> dir;
};

namespace
{

// 18 December 2026 08:20, a Friday morning.
const QDateTime morning(QDate(2026, 12, 18), QTime(8, 20));

// The timers, commands and state file wired together as one unit, with both clocks stopped at
// `morning` so that states held in separate runs can be compared. Building a second one on the
// same path and calling restore() stands for the next start.
struct household {
    explicit household(const QString &path)
        : water(&store, QStringLiteral("waterTimer"), QString(), nullptr, [] { return morning; }),
          heat(&store, QStringLiteral("heatTimer"), QString(), nullptr, [] { return morning; }),
          commands(&store, &water, &heat),
          state(&commands, path)
    {
        state.debug()->registerWithClient(&log);
    }

    // What the householder pressed, as the file would give it back.
    QByteArray held()
    {
        // The text is compared byte for byte. QJsonObject keeps its keys sorted, so equal states
        // give equal text whatever the order of insertion.
        return QJsonDocument(
            QJsonObject { { QStringLiteral("heating"), heat.heldState() },
                { QStringLiteral("water"), water.heldState() }, { QStringLiteral("override"), commands.overrideOn() } })
            .toJson(QJsonDocument::Compact);
    }

    // First, so it outlives everything that logs to it.
    captureDebugClient log;
    // The order of these members matters: the timers take the store's address, the commands take
    // the timers' and the state takes the commands'. Each is built after what it points to and
    // destroyed before it.
    datastore store;
    timer water;
    timer heat;
    userCommands commands;
    ::householdState state;
};

// Only the hour and title vary between the test programmes; the length is fixed and other fields
// keep their defaults.
timePeriod period(int hour, const QString &title)
{
    timePeriod p;
    p.title = title;
    p.startHour = static_cast<quint8>(hour);
    p.duration = 90;
    return p;
}

// The programme in `path` as a timer reads it; empty with `failure` set when it does not read.
QList<timePeriod> programmeIn(const QString &path, QString *failure)
{
    timer reader(nullptr, QStringLiteral("heatTimer"), path);
    captureDebugClient log;
    // Registered before the read, since the log is the only place this function looks for a failed
    // read.
    reader.debug->registerWithClient(&log);
    reader.readCtrlFile();
    // `failure` is overwritten on each call and becomes empty after a good read. Callers have to
    // check it, because an empty list is also a valid programme.
    const QStringList refused = log.texts().filter(QRegularExpression(QStringLiteral("Could not|Parse error")));
    *failure = refused.join(QLatin1Char('\n'));
    return reader.programme();
}

// Builds the spool's nth record. The time stamp carries n, so the check can tell from a record
// alone where it stood in the sequence; record 3 has the stamp 1700000000003 and a pad of the
// letter d.
QByteArray record(int n)
{
    // Large enough that a few fill a segment, so segments are started and removed.
    return QStringLiteral("{\"ts\":%1,\"values\":{\"pad\":\"%2\"}}")
        .arg(1700000000000 + n)
        .arg(QString(1500, QLatin1Char('a' + n % 26)))
        .toUtf8();
}

} // namespace

// Qt Test calls this before each test function. Replacing the pointer also removes the previous
// test's directory with its files.
void tst_powerCut::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_powerCut::householdState()
{
    const QString name = QStringLiteral("state.json");
    QList<QByteArray> states;
    {
        // A rehearsal without cuts collects the expected states: index 0 before any press, then
        // one more per press. The writer below has to press in the same order.
        household h(QDir(folder()).filePath(name));
        states.append(h.held());
        h.commands.boost(QStringLiteral("heating"));
        states.append(h.held());
        h.commands.advance(QStringLiteral("water"));
        states.append(h.held());
        h.commands.setOverride(true);
        states.append(h.held());
    }
    // If two states were equal, a check could pass with the wrong one restored.
    QCOMPARE(QSet<QByteArray>(states.cbegin(), states.cend()).size(), 4);

    powerCut::everyCut(
        folder(), image(), [](const QString &) {},
        [&](const std::function<void()> &reached) {
            // Presses close together are saved together; each is saved at once here.
            household h(QDir(folder()).filePath(name));
            // The household is built anew for each run, so the presses start from the same state
            // as in the rehearsal.
            h.commands.boost(QStringLiteral("heating"));
            if (h.state.save())
                reached();
            h.commands.advance(QStringLiteral("water"));
            if (h.state.save())
                reached();
            h.commands.setOverride(true);
            if (h.state.save())
                reached();
        },
        [&](int reached) {
            household after(QDir(image()).filePath(name));
            after.state.restore();
            // A failing QVERIFY2 returns from this lambda only, and marks the test as failed.
            QVERIFY2(after.log.texts().filter(QStringLiteral("ignored")).isEmpty(),
                qPrintable(after.log.texts().join(QLatin1Char('\n'))));
            const QByteArray back = after.held();
            // With reached at 1 the boost is saved and the advance may be on its way to disk, so
            // states 1 and 2 both pass while state 0 would mean a finished save was lost. After
            // the last save only state 3 is accepted.
            QVERIFY2(back == states.at(reached) || (reached + 1 < states.size() && back == states.at(reached + 1)),
                back.constData());
        });
}

void tst_powerCut::history()
{
    const QString name = QStringLiteral("history.bin");
    static const qint64 start = 1700000000000;
    // The clock value after fifteen samples, so a restore happens just after the last one was
    // taken.
    static const qint64 end = start + 15 * 20000;
    qint64 now = start;
    // The sample times the ring holds at each checkpoint: the journal is appended
    // to twice, with the ring's file rewritten between.
    QList<QList<qint64>> saved { {} };
    // The times alone identify the samples, and their order in the ring is kept for the prefix
    // comparison below.
    const auto times = [](const historyRing &ring) {
        QList<qint64> out;
        for (int i = 0; i < ring.size(); ++i)
            out.append(ring.at(i).time);
        return out;
    };
    // Used for the rehearsal, which fills `saved`, and for the runs that are cut, which must leave
    // it alone or the indexes would no longer match the checkpoints.
    const auto run = [&](const std::function<void()> &reached, bool record) {
        // The clock is shared between runs and has to be wound back, or later runs would record
        // other times than the rehearsal.
        now = start;
        datastore store;
        historyRecorder recorder(&store, QDir(folder()).filePath(name), nullptr, [&now] { return now; });
        for (int part = 0; part < 3; ++part) {
            // Twenty seconds apart: no flush of its own within the run.
            for (int sample = 0; sample < 5; ++sample) {
                store.store(QStringLiteral("flowtemperature"), 40.0 + part * 5 + sample);
                recorder.sample();
                now += 20000;
            }
            // Parts 0 and 2 append to the journal; part 1 rewrites the ring's file. Only a write
            // that succeeds counts as a checkpoint.
            if (part == 1 ? recorder.compact() : recorder.save())
                reached();
            if (record)
                saved.append(times(recorder.ring()));
        }
    };
    // The rehearsal runs outside everyCut, so the folder is made here first.
    QDir().mkpath(folder());
    run([] { }, true);
    // The starting empty list plus one per part, holding 0, 5, 10 and 15 samples.
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.last().size(), 15);

    powerCut::everyCut(
        folder(), image(), [](const QString &) {}, [&](const std::function<void()> &reached) { run(reached, false); },
        [&](int reached) {
            datastore store;
            captureDebugClient log;
            historyRecorder after(&store, QDir(image()).filePath(name), nullptr, [] { return end; });
            after.debug()->registerWithClient(&log);
            after.restore();
            // A torn append is cut off where it tears; the ring's file is never damaged.
            QVERIFY2(log.texts().filter(QRegularExpression(QStringLiteral("Saved history|journal ignored"))).isEmpty(),
                qPrintable(log.texts().join(QLatin1Char('\n'))));
            // At least what the last finished write had, at most what the next one would add.
            const QList<qint64> back = times(after.ring());
            // After the last checkpoint there is no next write, so the index stays on the final
            // entry. With reached at 1, between 5 and 10 samples may come back, and they must be
            // the first ones of those 10, without a gap.
            const QList<qint64> most = saved.at(qMin(reached + 1, saved.size() - 1));
            QVERIFY2(back.size() >= saved.at(reached).size() && back == most.mid(0, back.size()),
                qPrintable(QStringLiteral("%1 samples back").arg(back.size())));
        });
}

void tst_powerCut::savedProgramme()
{
    const QString name = QStringLiteral("heatTimer.xml");
    // Entry 0 is in place before the cuts begin, and the writer saves entries 1 to 3. Neighbours
    // differ so that old and new can be told apart, and the last one is empty to cover saving a
    // cleared programme.
    const QList<QList<timePeriod>> programmes { { period(6, QStringLiteral("Morning")) },
        { period(7, QStringLiteral("Later")), period(17, QStringLiteral("Evening")) },
        { period(5, QStringLiteral("Early")) }, {} };

    powerCut::everyCut(
        folder(), image(),
        [&](const QString &at) {
            timer first(nullptr, QStringLiteral("heatTimer"), QDir(at).filePath(name));
            QVERIFY(first.writeCtrlFile(programmes.first()));
        },
        [&](const std::function<void()> &reached) {
            timer t(nullptr, QStringLiteral("heatTimer"), QDir(folder()).filePath(name));
            for (int i = 1; i < programmes.size(); ++i) {
                if (t.writeCtrlFile(programmes.at(i)))
                    reached();
            }
        },
        [&](int reached) {
            QString failure;
            const QList<timePeriod> running = programmeIn(QDir(image()).filePath(name), &failure);
            // Checked before the comparison, since an unreadable file could otherwise pass for the
            // empty last programme.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY(running == programmes.at(reached)
                || (reached + 1 < programmes.size() && running == programmes.at(reached + 1)));
            // The backup is the programme before the last one saved, or, while a save
            // runs, the one it replaces; never a torn file.
            const QString backup = QDir(image()).filePath(name + QStringLiteral(".bak"));
            // Until the first save has finished there may be no backup yet. If there is one, it is
            // still checked.
            if (reached == 0 && !QFile::exists(backup))
                return;
            QVERIFY(QFile::exists(backup));
            const QList<timePeriod> kept = programmeIn(backup, &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // With reached at 2, entry 1 is the backup left by the second save, and entry 2 is the
            // one a third save would put there. qMax keeps the index at 0 when no save has
            // finished.
            QVERIFY(kept == programmes.at(qMax(0, reached - 1)) || kept == programmes.at(reached));
        });
}

void tst_powerCut::telemetrySpool()
{
    const int total = 9;
    // Running totals at one checkpoint, counted from the first record. Records are numbered from
    // 0, so `acknowledged` is also the number of the next record due for delivery.
    struct progress {
        int appended;
        int synced;
        int acknowledged;
    };
    QList<progress> checkpoints;
    const auto run = [&](const std::function<void()> &reached, bool record) {
        debugComponent debug;
        ::telemetrySpool spool(folder(), 64 * 1024, &debug, [] { return qint64(0); });
        spool.open();
        progress now { 0, 0, 0 };
        for (int i = 0; i < total; ++i) {
            // The leading colons are needed: `record` alone is the bool parameter here.
            if (!spool.append(::record(i)))
                continue;
            ++now.appended;
            // Syncs follow records 2, 5 and 8, and acknowledgements follow records 3 and 7, giving
            // five checkpoints. Record 3 is thus appended but not synced when the first batch is
            // acknowledged.
            if (i % 3 == 2) {
                spool.sync();
                now.synced = now.appended;
                if (record)
                    checkpoints.append(now);
                reached();
            }
            if (i % 4 == 3) {
                const ::telemetrySpool::batch taken = spool.read(spool.acknowledged(), 3);
                spool.acknowledge(taken);
                now.acknowledged += taken.records.size();
                if (record)
                    checkpoints.append(now);
                reached();
            }
        }
    };
    QDir().mkpath(folder());
    run([] { }, true);
    // One batch holds at most three records, so this shows that the second acknowledgement moved
    // on as well.
    QVERIFY(checkpoints.last().acknowledged > 3);

    powerCut::everyCut(
        folder(), image(), [](const QString &) {}, [&](const std::function<void()> &reached) { run(reached, false); },
        [&](int reached) {
            // Unlike the lists in the other tests, `checkpoints` has no entry for the start. The
            // last finished step is therefore at reached - 1 and the one under way at reached.
            const progress done = reached > 0 ? checkpoints.at(reached - 1) : progress { 0, 0, 0 };
            const progress next
                = reached < checkpoints.size() ? checkpoints.at(reached) : progress { total, total, total };
            debugComponent debug;
            ::telemetrySpool spool(image(), 64 * 1024, &debug, [] { return qint64(0); });
            QVERIFY(spool.open());
            QList<QByteArray> left;
            // Reads on from the end of each batch without acknowledging, so pending() can be
            // compared with the count afterwards.
            for (::telemetrySpool::position at = spool.acknowledged();;) {
                const ::telemetrySpool::batch b = spool.read(at, 100);
                if (b.records.isEmpty())
                    break;
                left += b.records;
                at = b.end;
            }
            QCOMPARE(spool.pending(), left.size());
            if (left.isEmpty()) {
                // Every synced record was delivered.
                QVERIFY(done.synced <= next.acknowledged);
                return;
            }
            // A run of the records in order: none acknowledged resent, none synced lost.
            const int first = int(
                QString::fromUtf8(left.first()).section(QLatin1Char(','), 0, 0).mid(6).toLongLong() - 1700000000000);
            for (int i = 0; i < left.size(); ++i)
                QCOMPARE(left.at(i), ::record(first + i));
            // The lower bound catches a delivered record that comes back, the upper bound a record
            // skipped before it was acknowledged.
            QVERIFY2(first >= done.acknowledged && first <= next.acknowledged, qPrintable(QString::number(first)));
            // The last record left must reach the synced count: with 6 synced and first at 3, at
            // least three records have to remain.
            QVERIFY(first + left.size() >= done.synced);
            QVERIFY(first + left.size() <= total);
        });
}

void tst_powerCut::householdFilesArePrivate()
{
    QVERIFY(QDir().mkpath(folder()));
    household h(QDir(folder()).filePath(QStringLiteral("state.json")));
    // No save() is called for the state here, yet its file is counted below.
    h.commands.boost(QStringLiteral("heating"));
    datastore store;
    historyRecorder recorder(&store, QDir(folder()).filePath(QStringLiteral("history.bin")));
    recorder.sample();
    QVERIFY(recorder.save());
    QVERIFY(recorder.compact());
    debugComponent debug;
    const QString spoolFolder = QDir(folder()).filePath(QStringLiteral("telemetry-1"));
    {
        ::telemetrySpool spool(spoolFolder, 64 * 1024, &debug);
        QVERIFY(spool.open());
        QVERIFY(spool.append(::record(0)));
        spool.acknowledge(spool.read(spool.acknowledged(), 1));
    }
    QStringList files;
    QDirIterator all(folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext())
        files.append(all.next());
    // The exact count keeps the permission check from passing because a file was not written or
    // not found.
    QCOMPARE(files.size(), 5); // state, history and its journal, a segment and the acknowledgement
    for (const QString &path : qAsConst(files)) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask covers all group and other bits: 0600 passes, while 0644 leaves 044 and fails.
        QVERIFY2(
            (st.st_mode & 0077) == 0, qPrintable(QStringLiteral("%1 is %2").arg(path).arg(st.st_mode & 0777, 0, 8)));
    }
}

QTEST_GUILESS_MAIN(tst_powerCut)
#include "tst_powerCut.moc"
