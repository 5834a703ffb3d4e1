/*
 * Checks screen dimming against a small imitation of the sysfs backlight tree in a temporary
 * directory. Before each test, init() writes a panel with brightness 200 of 255 and points
 * HESTAVAR_SYSROOT at it, which has to happen before a dimmer starts; cleanup() undoes both. The
 * tests then let the idle time run out, click a real button and read the brightness file back.
 */
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "screenDimmer.h"

class tst_screenDimmer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void dimsAndTheWakingTouchPressesNothing();
    void withoutBacklightButtonsStillWork();
    void offUnlessConfigured();

private:
    QByteArray brightness() const;

    std::unique_ptr<QTemporaryDir> root;
    QString backlight;
};

void tst_screenDimmer::init()
{
    root = std::make_unique<QTemporaryDir>();
    qputenv("HESTAVAR_SYSROOT", QFile::encodeName(root->path()));
    backlight = root->path() + QStringLiteral("/sys/class/backlight/panel");
    QVERIFY(QDir().mkpath(backlight));
    QFile max(backlight + QStringLiteral("/max_brightness"));
    QVERIFY(max.open(QIODevice::WriteOnly));
    max.write("255\n");
    max.close();
    // Closed by its destructor, which flushes the 200 to disk before the test body runs.
    QFile now(backlight + QStringLiteral("/brightness"));
    QVERIFY(now.open(QIODevice::WriteOnly));
    now.write("200\n");
}

void tst_screenDimmer::cleanup()
{
    qunsetenv("HESTAVAR_SYSROOT");
    root.reset();
}

QByteArray tst_screenDimmer::brightness() const
{
    QFile f(backlight + QStringLiteral("/brightness"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("<unreadable>");
}

void tst_screenDimmer::dimsAndTheWakingTouchPressesNothing()
{
    debugComponent log;
    screenDimmer dimmer(&log);
    QPushButton button(QStringLiteral("Boost"));
    button.resize(120, 44);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy pressed(&button, &QPushButton::clicked);
    QVERIFY(pressed.isValid());

    // Idle time in milliseconds, then the dimmed level as a percentage of the maximum: 255 * 10 /
    // 100 = 25.5, written as 25. A tenth of the current 200 would give 20.
    dimmer.start(200, 10);
    QCOMPARE(dimmer.backlight(), backlight);
    QTRY_VERIFY(dimmer.isDimmed());
    QCOMPARE(brightness(), QByteArray("25"));

    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!dimmer.isDimmed());
    QCOMPARE(brightness(), QByteArray("200"));
    QCOMPARE(pressed.count(), 0);

    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);
    // Touches keep it bright; it dims again only after a quiet spell.
    QTest::qWait(120);
    // By the end of the next wait 240 ms have passed since the last click, more than the 200 ms
    // limit, so only a restart by this move keeps the screen bright.
    QTest::mouseMove(&button, QPoint(5, 5));
    QTest::qWait(120);
    QVERIFY(!dimmer.isDimmed());
    QTRY_VERIFY(dimmer.isDimmed());
}

void tst_screenDimmer::withoutBacklightButtonsStillWork()
{
    QVERIFY(QDir(root->path() + QStringLiteral("/sys/class/backlight")).removeRecursively());
    captureDebugClient capture;
    debugComponent log;
    log.registerWithClient(&capture);
    screenDimmer dimmer(&log);
    QPushButton button(QStringLiteral("Advance"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy pressed(&button, &QPushButton::clicked);
    dimmer.start(100);
    QVERIFY(capture.contains(QStringLiteral("Screen dims after 0.1 s without a touch (no backlight to dim)")));
    QTRY_VERIFY(dimmer.isDimmed());
    // The screen never went dark, but the rule stays the same for the finger.
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click before this one only ends the dimmed state; this is the one that counts.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);
}

void tst_screenDimmer::offUnlessConfigured()
{
    debugComponent log;
    screenDimmer dimmer(&log);
    dimmer.start(0);
    // An idle time of 0 means no dimming at all, not dimming at once.
    QTest::qWait(200);
    QVERIFY(!dimmer.isDimmed());
    QCOMPARE(brightness(), QByteArray("200"));
}

QTEST_MAIN(tst_screenDimmer)
#include "tst_screenDimmer.moc"
