/*
 * Exercises writing and reading whole files through safeFile, including short writes, signals,
 * power cuts, permissions and unsuitable inputs. The tests work in temporary folders and judge a
 * write by what is then on disk, through contentOf, not by the return value alone. Two of them
 * change state of the whole process, the active fileSystem and the umask, and put it back before
 * the first check that could leave the function. The last test covers only the choice of the state
 * folder.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

#include "fileSystem.h"
#include "platform.h"
#include "powerCut.h"
#include "safeFile.h"

class tst_safeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReplacesWholeAndLeavesNoTemporary();
    void backupKeepsThePreviousContent();
    void writeIntoMissingFolderFails();
    void writeThroughAStingyMedium_data();
    void writeThroughAStingyMedium();
    void powerCutAtEveryStep_data();
    void powerCutAtEveryStep();
    void readersOfAWrittenFile_data();
    void readersOfAWrittenFile();
    void readRefuses_data();
    void readRefuses();
    void readWithinLimit();
    void stateDirectory_data();
    void stateDirectory();
};

namespace
{

// A file that cannot be opened gives a marker text and not an empty array, so a comparison can
// tell a missing file from an empty one.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A medium that takes at most `chunk` bytes a call (0: none at all), after
// `interruptions` calls cut short by a signal.
class stingyMedium : public fileSystem
{
public:
    stingyMedium(size_t chunk, int interruptions) : chunk(chunk), interruptions(interruptions) { }
    // Each interrupted call uses up one interruption and writes nothing. With 2 interruptions and
    // a chunk of 1, the first two calls fail with EINTR and the third writes one byte, so a writer
    // has to retry and also to continue from where the last call stopped.
    ssize_t write(int fd, const void *data, size_t size) override
    {
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        // A chunk of 0 returns 0 without touching the file, which is neither progress nor an
        // error. Otherwise the real write gets at most a chunk, and its own result is passed on.
        return chunk == 0 ? 0 : fileSystem::write(fd, data, qMin(size, chunk));
    }

private:
    size_t chunk;
    int interruptions;
};

} // namespace

void tst_safeFile::writeReplacesWholeAndLeavesNoTemporary()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QString error;
    QVERIFY2(safeFile::write(path, "first", &error), qPrintable(error));
    QVERIFY2(safeFile::write(path, "second, longer", &error), qPrintable(error));
    QCOMPARE(contentOf(path), QByteArray("second, longer"));
    // Hidden files are listed as well, so a temporary file left under a dotted name would also be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("state.json") });
}

void tst_safeFile::backupKeepsThePreviousContent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heatTimer.xml"));
    QVERIFY(safeFile::write(path, "old", nullptr, safeFile::keepBackup));
    // The first write had no earlier file to keep, so no backup may appear, not even an empty one.
    QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));
    QVERIFY(safeFile::write(path, "new", nullptr, safeFile::keepBackup));
    QCOMPARE(contentOf(path), QByteArray("new"));
    QCOMPARE(contentOf(path + QStringLiteral(".bak")), QByteArray("old"));
    // The backup is one generation deep: after the third write it holds "new", and "old" is gone.
    QVERIFY(safeFile::write(path, "newer", nullptr, safeFile::keepBackup));
    QCOMPARE(contentOf(path + QStringLiteral(".bak")), QByteArray("new"));
}

void tst_safeFile::writeIntoMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    // Neither folder on the way exists. The write has to fail at its temporary file and may not
    // create the folders itself.
    QVERIFY(!safeFile::write(dir.filePath(QStringLiteral("no/such/file")), "x", &error));
    QVERIFY(error.contains(QStringLiteral("Cannot create a temporary file in")));
}

void tst_safeFile::writeThroughAStingyMedium_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("interruptions");
    QTest::addColumn<bool>("written");
    QTest::newRow("three bytes a call") << 3 << 0 << true;
    QTest::newRow("interrupted, then a byte a call") << 1 << 2 << true;
    // A write that takes nothing and reports no error must not spin for ever.
    QTest::newRow("takes nothing") << 0 << 0 << false;
}

void tst_safeFile::writeThroughAStingyMedium()
{
    QFETCH(int, chunk);
    QFETCH(int, interruptions);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // The old content goes in before the medium is swapped, so it is whole whatever the row's
    // limits are.
    QVERIFY(safeFile::write(path, "old"));
    stingyMedium medium(size_t(chunk), interruptions);
    // The replacement holds for all later writes in the process and points at a local object. It
    // is withdrawn before any check, because a failed QCOMPARE returns at once and would leave a
    // pointer to a destroyed medium.
    fileSystem::replace(&medium);
    QString error;
    const bool ok = safeFile::write(path, "the whole of the new content", &error);
    fileSystem::replace(nullptr);
    QCOMPARE(ok, written);
    // A write that fails halfway must not have touched the target: it still reads "old".
    QCOMPARE(contentOf(path), written ? QByteArray("the whole of the new content") : QByteArray("old"));
    if (!written)
        QVERIFY2(error.startsWith(QStringLiteral("Cannot write")), qPrintable(error));
}

void tst_safeFile::powerCutAtEveryStep_data()
{
    QTest::addColumn<QByteArray>("previous"); // empty: no file yet
    // Empty here means that no backup exists yet. Where there is one, its text differs from the
    // previous content, so the checks can tell which generation they found.
    QTest::addColumn<QByteArray>("previousBackup");
    QTest::addColumn<bool>("keep");

    QTest::newRow("first write") << QByteArray() << QByteArray() << false;
    QTest::newRow("replacing") << QByteArray("old content") << QByteArray() << false;
    QTest::newRow("first write keeping a backup") << QByteArray() << QByteArray() << true;
    QTest::newRow("replacing, keeping a backup") << QByteArray("old content") << QByteArray("older") << true;
}

// Whatever step the power fails at, the file is the old one or the new one, never
// missing or torn, and once the write has returned it is the new one; a backup
// kept is the old one once the write has returned, and never anything but a
// complete earlier file.
void tst_safeFile::powerCutAtEveryStep()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, previousBackup);
    QFETCH(bool, keep);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("state"));
    const QString image = dir.filePath(QStringLiteral("image"));
    const QByteArray next("the new content, longer than the old");
    const auto present = [&](const QString &name) { return QFile::exists(QDir(image).filePath(name)); };
    const auto content = [&](const QString &name) { return contentOf(QDir(image).filePath(name)); };

    // The first function fills the folder it is handed with the starting files, the second makes
    // the write under test, and the third judges what it finds in the image. The second calls
    // reached only once the write has reported success, so a count of 1 in the third means that
    // the new content must have survived the cut.
    powerCut::everyCut(
        folder, image,
        [&](const QString &at) {
            // A failed check inside these functions returns from that function only, not from the
            // whole test.
            if (!previous.isEmpty())
                QVERIFY(safeFile::write(QDir(at).filePath(QStringLiteral("f")), previous));
            if (!previousBackup.isEmpty())
                QVERIFY(safeFile::write(QDir(at).filePath(QStringLiteral("f.bak")), previousBackup));
        },
        [&](const std::function<void()> &reached) {
            if (safeFile::write(QDir(folder).filePath(QStringLiteral("f")), next, nullptr,
                    keep ? safeFile::keepBackup : safeFile::noBackup))
                reached();
        },
        [&](int reached) {
            // Before the write has returned, either content is allowed. On a first write the file
            // may also be absent, but if it is there it has to be complete: an empty file fails,
            // since its content is not the new one.
            if (reached == 1)
                QCOMPARE(content(QStringLiteral("f")), next);
            else if (previous.isEmpty())
                QVERIFY(!present(QStringLiteral("f")) || content(QStringLiteral("f")) == next);
            else
                QVERIFY(content(QStringLiteral("f")) == previous || content(QStringLiteral("f")) == next);

            // Both sides use the same marker for an absent backup, so absence is compared like any
            // other content.
            const QByteArray backup = present(QStringLiteral("f.bak")) ? content(QStringLiteral("f.bak")) : "<none>";
            const QByteArray before = previousBackup.isEmpty() ? QByteArray("<none>") : previousBackup;
            // Without a backup asked for, or with no earlier file to keep, the backup stays as it
            // was. In the last row it starts as "older", may be "older" or "old content" during
            // the write, and has to be "old content" once the write has returned.
            if (!keep || previous.isEmpty())
                QCOMPARE(backup, before);
            else if (reached == 1)
                QCOMPARE(backup, previous);
            else
                QVERIFY2(backup == before || backup == previous, backup.constData());
        });
}

void tst_safeFile::readersOfAWrittenFile_data()
{
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    // The umask of 022 takes away no read permission, so 0600 can only come from the writer
    // choosing it.
    QTest::newRow("household data") << int(safeFile::ownerOnly) << 022 << 0600;
    QTest::newRow("household data, open umask") << int(safeFile::ownerOnly) << 0 << 0600;
    // A umask of 077 would cut a newly created file down to the owner, so 0644 shows that the mode
    // is set regardless of the umask.
    QTest::newRow("a control file") << int(safeFile::everyone) << 077 << 0644;
}

void tst_safeFile::readersOfAWrittenFile()
{
    QFETCH(int, access);
    QFETCH(int, umask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // Replacing a file others could read must not keep that.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    // The umask belongs to the whole process. It is put back right after the write and before the
    // result is checked, since a failed check would leave the function with the row's umask still
    // in force.
    const mode_t before = ::umask(mode_t(umask));
    const bool written = safeFile::write(path, "{}", nullptr, safeFile::noBackup, safeFile::access(access));
    ::umask(before);
    QVERIFY(written);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    QCOMPARE(int(st.st_mode & 0777), mode);
}

void tst_safeFile::readRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "Cannot open";
    QTest::newRow("folder") << "folder"
                            << "is not a regular file";
    // An ordinary open for reading waits on a FIFO until a writer comes, so this row would hang if
    // the reader opened it that way.
    QTest::newRow("fifo without writer") << "fifo"
                                         << "is not a regular file";
    // /dev/zero never ends, so it has to be refused for its type and not read to its end.
    QTest::newRow("device") << "device"
                            << "is not a regular file";
    QTest::newRow("over the limit") << "large"
                                    << "is larger than 16 bytes";
}

void tst_safeFile::readRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The kind doubles as the file name. For "missing" nothing is created, and for "device" the
    // path is replaced.
    QString path = dir.filePath(kind);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(kind));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    else if (kind == QLatin1String("large"))
        QVERIFY(safeFile::write(path, QByteArray(17, 'x')));
    // A refused read must leave the caller's data as it was, so it starts with a recognisable
    // text.
    QByteArray data("untouched");
    QString error;
    QVERIFY(!safeFile::read(path, 16, &data, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(data, QByteArray("untouched"));
}

void tst_safeFile::readWithinLimit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    // The limit is inclusive: 16 bytes pass here, where 17 were refused above.
    QVERIFY(safeFile::write(path, QByteArray(16, 'y')));
    QByteArray data;
    QVERIFY(safeFile::read(path, 16, &data));
    QCOMPARE(data, QByteArray(16, 'y'));
    // The array still holds sixteen bytes from the first read, so an empty file has to clear it
    // and still count as a success.
    QVERIFY(safeFile::write(path, QByteArray()));
    QVERIFY(safeFile::read(path, 16, &data));
    QVERIFY(data.isEmpty());
}

void tst_safeFile::stateDirectory_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << false << QByteArray() << "/var/lib/hestavar";
    QTest::newRow("empty") << true << QByteArray() << "/var/lib/hestavar";
    QTest::newRow("set") << true << QByteArray("/tmp/state") << "/tmp/state";
}

void tst_safeFile::stateDirectory()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // Each row sets or clears the variable itself, so the result does not hang on the environment
    // or on the row before.
    if (set)
        qputenv("HESTAVAR_STATE_DIR", value);
    else
        qunsetenv("HESTAVAR_STATE_DIR");
    QCOMPARE(platform::stateDirectory(), expected);
    qunsetenv("HESTAVAR_STATE_DIR");
}

QTEST_GUILESS_MAIN(tst_safeFile)
#include "tst_safeFile.moc"
