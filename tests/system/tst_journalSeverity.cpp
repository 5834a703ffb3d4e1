#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

#include "childSignal.h"

// The controller's own output as the journal receives it: JOURNAL_STREAM names
// the file its standard output goes to, so every line carries a priority, and
// `journalctl -p warning` must show exactly the failures and alarms.
class tst_journalSeverity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresAreWarnings();
};

void tst_journalSeverity::failuresAreWarnings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A bus whose device is missing, a card on it, and a period that is refused.
    config.write("<telemetrydevice>\n"
                 "  <interface type=\"i2c\"><name>bus1</name><device>missing.i2c</device></interface>\n"
                 "  <instrument type=\"boilerswitchboard\"><interface>bus1</interface>"
                 "<period>200</period><offlineafter>1</offlineafter></instrument>\n"
                 "  <instrument type=\"internal\"><period>0</period></instrument>\n"
                 "</telemetrydevice>\n");
    config.close();

    const QString outPath = dir.filePath(QStringLiteral("journal.out"));
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(outPath).constData(), &st), 0);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HESTAVAR_STATE_DIR"), dir.path());
    env.insert(QStringLiteral("HESTAVAR_SYSROOT"), dir.path());
    env.insert(QStringLiteral("HESTAVAR_POWEROFF_CMD"), QStringLiteral("true"));
    env.insert(QStringLiteral("JOURNAL_STREAM"),
        QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setStandardOutputFile(outPath, QIODevice::Append);
    program.start(QStringLiteral(HESTAVAR_BIN), { QStringLiteral("-c"), dir.path() + QLatin1Char('/') });
    QVERIFY(program.waitForStarted());

    QByteArray text;
    const auto read = [&]() {
        QFile f(outPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The card goes offline after one failed poll, which raises its alarm.
    QTRY_VERIFY_WITH_TIMEOUT((text = read()).contains("Alarm raised"), 20000);
    QVERIFY(childSignal::send(program, SIGTERM));
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    text = read();

    const QRegularExpression line(QStringLiteral("^<(\\d)>Level(\\d+) - (.*)$"));
    // What a failure or an alarm says; nothing else may reach warning (the two
    // timers' start with no instrument element, for one, is normal).
    const QRegularExpression failure(
        QStringLiteral("Failed|Invalid|Alarm raised|Configuration problem|Could not|Cannot|"
                       "error|Number of acceptable|offline|not synchronised"));
    QStringList warnings;
    QStringList notices;
    for (const QByteArray &raw : text.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        QVERIFY2(m.hasMatch(), raw.constData());
        const int priority = m.captured(1).toInt();
        if (priority <= 4) {
            QVERIFY2(failure.match(m.captured(3)).hasMatch(), raw.constData());
            warnings << m.captured(3);
        } else if (m.captured(2) == QLatin1String("0")) {
            QVERIFY2(priority == 5, raw.constData());
            QVERIFY2(!m.captured(3).contains(QLatin1String("Failed")), raw.constData());
            notices << m.captured(3);
        }
    }
    const QStringList known = { "Failed to open the bus.", "Invalid period \"0\", using 1500 ms",
        "Could not open file.", "Alarm raised - Configuration problem" };
    for (const QString &k : known)
        QVERIFY2(
            warnings.filter(k).size() > 0, qPrintable(k + QLatin1String(" | ") + warnings.join(QLatin1String(" | "))));
    QVERIFY2(
        notices.filter(QStringLiteral("Starting system")).size() == 1, qPrintable(notices.join(QLatin1String(" | "))));
}

QTEST_GUILESS_MAIN(tst_journalSeverity)
#include "tst_journalSeverity.moc"
