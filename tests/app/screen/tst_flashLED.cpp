#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTest>

#include <functional>

#include "flashLED.h"

namespace
{

const QColor background(255, 0, 255);

// The lamp as it appears on screen, over a background no part of it uses.
QImage paint(flashLED &lamp)
{
    QImage image(lamp.size(), QImage::Format_ARGB32);
    image.fill(background);
    lamp.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isGrey(QColor c)
{
    return qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12;
}

} // namespace

class tst_flashLED : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rings30();
    void steadyColours();
    void smallLampHasNoBezel();
    void partialRepaintDrawsSameLamp();
    void flashRestartsOnEveryOn();
    void repaintsOnlyWhenColourChanges();
};

// Down the middle column of a 30 pixel lamp: outer bezel 3..26 (dark above,
// light below), inner bezel 6..23 (the other way round), body 7..22 with the
// highlight over its upper part.
void tst_flashLED::rings30()
{
    flashLED lamp(30, QColor(0, 0, 255), QColor(0, 0, 10), 0);
    QCOMPARE(lamp.size(), QSize(30, 30));
    lamp.on();
    const QImage image = paint(lamp);
    auto at = [&image](int y) { return image.pixelColor(15, y); };

    QCOMPARE(at(2), background);
    QCOMPARE(at(27), background);
    QCOMPARE(image.pixelColor(2, 15), background);
    QCOMPARE(image.pixelColor(27, 15), background);
    QVERIFY(image.pixelColor(3, 15) != background);
    QVERIFY(image.pixelColor(26, 15) != background);

    // Rows 3 and 26 are the antialiased rim, partly background.
    QVERIFY(at(3) != background && at(3).value() < 80);
    QVERIFY(at(26) != background && at(26).value() > 180);
    for (int y : { 4, 5 }) {
        QVERIFY2(isGrey(at(y)) && at(y).value() < 80, qPrintable(QString::number(y)));
    }
    QVERIFY(isGrey(at(6)) && at(6).value() > 200);
    QVERIFY(isGrey(at(23)) && at(23).value() < 30);
    for (int y : { 24, 25 }) {
        QVERIFY2(isGrey(at(y)) && at(y).value() > 180, qPrintable(QString::number(y)));
    }

    // Body below the highlight: blue, lighter towards the bottom.
    const QColor lower = at(21);
    const QColor middle = at(18);
    QVERIFY(lower.blue() > 200 && lower.red() < lower.blue() && lower.green() < lower.blue());
    QVERIFY(lower.lightness() > middle.lightness());
    // Highlight: whitened at the top edge of the body, fading downwards.
    QVERIFY(at(8).red() > 120 && at(8).green() > 120);
    QVERIFY(at(8).red() > at(14).red());
    // Beside the highlight (12 wide, 9..20) the upper body stays plain blue.
    QVERIFY(image.pixelColor(8, 12).red() + 30 < image.pixelColor(11, 12).red());
}

void tst_flashLED::steadyColours()
{
    flashLED lamp(30, QColor(0, 255, 0), QColor(255, 0, 0), 0);
    QVERIFY(!lamp.isLit());
    QCOMPARE(lamp.colour(), QColor(255, 0, 0));
    QColor c = paint(lamp).pixelColor(15, 20);
    QVERIFY(c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80);

    lamp.set(true);
    QVERIFY(lamp.isLit());
    c = paint(lamp).pixelColor(15, 20);
    QVERIFY(c.green() > 150 && c.green() > c.red() + 80 && c.green() > c.blue() + 80);

    // Without a duration the lamp stays lit until told otherwise.
    QTest::qWait(300);
    QVERIFY(lamp.isLit());
    lamp.set(false);
    QVERIFY(!lamp.isLit());
    QCOMPARE(lamp.colour(), QColor(255, 0, 0));
}

// Below 10 pixels r is 0: the rings coincide with the body, so the rim shows
// the body colour where a larger lamp shows its grey bezel.
void tst_flashLED::smallLampHasNoBezel()
{
    flashLED small(8, QColor(0, 0, 255), QColor(0, 0, 10), 0);
    small.on();
    const QColor rim = paint(small).pixelColor(4, 6);
    QVERIFY(rim.blue() > 200 && rim.red() < 160);
    QVERIFY(!isGrey(rim));

    flashLED large(30, QColor(0, 0, 255), QColor(0, 0, 10), 0);
    large.on();
    QVERIFY(isGrey(paint(large).pixelColor(15, 25)));
}

// A repaint of only part of the lamp (something passed over its upper half)
// draws that part exactly as the whole lamp has it.
void tst_flashLED::partialRepaintDrawsSameLamp()
{
    flashLED lamp(30, QColor(0, 255, 0), QColor(255, 0, 0), 0);
    const QImage whole = paint(lamp);
    QImage part(lamp.size(), QImage::Format_ARGB32);
    part.fill(background);
    lamp.render(&part, QPoint(), QRegion(0, 0, 30, 12), QWidget::DrawChildren);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 30; ++x)
            QCOMPARE(part.pixelColor(x, y), whole.pixelColor(x, y));
    }
    QCOMPARE(part.pixelColor(15, 20), background);
}

void tst_flashLED::flashRestartsOnEveryOn()
{
    const int duration = 2000;
    flashLED lamp(30, QColor(0, 0, 255), QColor(0, 0, 10), duration);
    lamp.on();
    QTest::qWait(1200);
    QVERIFY(lamp.isLit());

    QElapsedTimer sinceLast;
    lamp.on();
    sinceLast.start();
    QTest::qWait(1200);
    // 2.4 s after the first on(): still lit because the second restarted it.
    if (sinceLast.elapsed() < duration)
        QVERIFY(lamp.isLit());
    QTRY_VERIFY_WITH_TIMEOUT(!lamp.isLit(), 10000);
    QVERIFY(sinceLast.elapsed() >= duration - 100);
    QCOMPARE(lamp.colour(), QColor(0, 0, 10));
}

namespace
{

class paintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// Its key is written every second, mostly unchanged: the lamp is painted again
// only when its colour changes, and its size never follows its state.
void tst_flashLED::repaintsOnlyWhenColourChanges()
{
    flashLED lamp(30, QColor(0, 0, 255), QColor(0, 0, 10), 0);
    lamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lamp));
    QTest::qWait(50);
    paintCounter counter;
    lamp.installEventFilter(&counter);
    const auto paintsAfter = [&](const std::function<void()> &change) {
        counter.paints = 0;
        change();
        QTest::qWait(50);
        return counter.paints;
    };
    QCOMPARE(paintsAfter([&]() { lamp.set(false); }), 0);
    QCOMPARE(paintsAfter([&]() { lamp.set(true); }), 1);
    QCOMPARE(paintsAfter([&]() {
        for (int i = 0; i < 5; ++i)
            lamp.set(true);
    }),
        0);
    QCOMPARE(paintsAfter([&]() { lamp.set(false); }), 1);
    QVERIFY(!lamp.isLit());
    QCOMPARE(lamp.size(), QSize(30, 30));
    QCOMPARE(lamp.minimumSize(), lamp.maximumSize());
}

QTEST_MAIN(tst_flashLED)
#include "tst_flashLED.moc"
