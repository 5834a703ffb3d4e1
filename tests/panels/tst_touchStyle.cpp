#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "touchScreen.h"
#include "touchStyle.h"

// The touch screen's look: touch-target sizes and the colours a householder
// tells states apart by.
class tst_touchStyle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sizes_data();
    void sizes();
    void buttons_data();
    void buttons();
    void largeIndicator_data();
    void largeIndicator();
    void tabs();
    void groupBoxFrame_data();
    void groupBoxFrame();

private:
    // Everything under test lives in it, so it has the screen's font.
    QWidget window;
};

namespace
{

const QColor outline(150, 150, 150);
const QColor pressed(70, 70, 70);

QImage picture(QWidget *widget)
{
    widget->ensurePolished();
    return widget->grab().toImage();
}

// The brightest pixel inside the outline: a button's text.
QColor brightestInside(const QImage &image)
{
    QColor best(Qt::black);
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() > best.lightness())
                best = c;
        }
    }
    return best;
}

} // namespace

void tst_touchStyle::initTestCase()
{
    touchScreen::applyLook(&window);
    QVERIFY(qobject_cast<touchStyle *>(QApplication::style()));
}

void tst_touchStyle::sizes_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QSize>("expected");
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QSize fusionIndicator(
        fusion->pixelMetric(QStyle::PM_IndicatorWidth), fusion->pixelMetric(QStyle::PM_IndicatorHeight));
    // The inside and the 2 pixel outline on both sides.
    QTest::newRow("large indicator") << "large" << QSize(26, 26);
    QTest::newRow("indicator not asked for") << "plain" << fusionIndicator;
    // A short title still makes a tab a fingertip tall and wide: 44 and 80
    // inside, the outline on three sides, 8 pixels padding left and right.
    QTest::newRow("tab with a short title") << "tab" << QSize(100, 46);
}

void tst_touchStyle::sizes()
{
    QFETCH(QString, widget);
    QFETCH(QSize, expected);
    QStyle *style = QApplication::style();
    if (widget == QLatin1String("tab")) {
        auto *bar = new QTabBar(&window);
        bar->addTab(QStringLiteral("A"));
        // Its own size, not a share of the bar's width.
        bar->setExpanding(false);
        QCOMPARE(bar->tabRect(0).size(), expected);
        return;
    }
    auto *box = new QCheckBox(QStringLiteral("Override"), &window);
    box->setProperty(touchScreen::largeIndicator, widget == QLatin1String("large"));
    QCOMPARE(QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box),
                 style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box)),
        expected);
}

void tst_touchStyle::buttons_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("ownColour");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    QTest::newRow("normal") << false << false << true << QColor() << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("pressed") << false << true << true << QColor() << pressed << QColor(Qt::white);
    QTest::newRow("checked") << true << false << true << QColor() << pressed << QColor(Qt::white);
    QTest::newRow("checked, own colour") << true << false << true << QColor(40, 110, 255) << QColor(40, 110, 255)
                                         << QColor(Qt::white);
    QTest::newRow("unchecked, own colour")
        << false << false << true << QColor(40, 110, 255) << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("disabled") << false << false << false << QColor() << QColor(Qt::black) << outline;
}

void tst_touchStyle::buttons()
{
    QFETCH(bool, checked);
    QFETCH(bool, down);
    QFETCH(bool, enabled);
    QFETCH(QColor, ownColour);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    auto *button = new QPushButton(QStringLiteral("Save"), &window);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setDown(down);
    button->setEnabled(enabled);
    if (ownColour.isValid())
        button->setProperty(touchScreen::checkedColour, ownColour);
    // The text, 2 pixels outline and 8 and 2 pixels padding around it.
    const QSize text14 = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    QCOMPARE(button->sizeHint(), text14 + QSize(20, 8));
    button->resize(80, touchScreen::minimumHeight);
    const QImage image = picture(button);
    QCOMPARE(image.pixelColor(0, 22), outline);
    QCOMPARE(image.pixelColor(1, 22), outline);
    QCOMPARE(image.pixelColor(40, 0), outline);
    QCOMPARE(image.pixelColor(79, 22), outline);
    QCOMPARE(image.pixelColor(40, 43), outline);
    QCOMPARE(image.pixelColor(3, 22), fill);
    QCOMPARE(image.pixelColor(40, 3), fill);
    QCOMPARE(brightestInside(image), text);
}

void tst_touchStyle::largeIndicator_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("inside");
    QTest::newRow("unchecked") << false << QColor(Qt::black);
    QTest::newRow("checked") << true << QColor(Qt::white);
}

void tst_touchStyle::largeIndicator()
{
    QFETCH(bool, checked);
    QFETCH(QColor, inside);
    auto *box = new QCheckBox(QStringLiteral("Override"), &window);
    box->setProperty(touchScreen::largeIndicator, true);
    box->setChecked(checked);
    box->resize(box->sizeHint().expandedTo(QSize(0, touchScreen::minimumHeight)));
    const QImage image = picture(box);
    const int top = (box->height() - 26) / 2;
    QCOMPARE(image.pixelColor(0, top + 13), QColor(Qt::white));
    QCOMPARE(image.pixelColor(25, top + 13), QColor(Qt::white));
    QCOMPARE(image.pixelColor(13, top), QColor(Qt::white));
    QCOMPARE(image.pixelColor(13, top + 25), QColor(Qt::white));
    QCOMPARE(image.pixelColor(13, top + 13), inside);
    QCOMPARE(image.pixelColor(3, top + 3), inside);
    // Nothing of the label within its spacing after the indicator.
    for (int x = 26; x < 32; ++x)
        QCOMPARE(image.pixelColor(x, top + 13), QColor(Qt::black));
}

// The chosen tab is grey, the others black, all outlined but towards the pane.
void tst_touchStyle::tabs()
{
    auto *bar = new QTabBar(&window);
    bar->addTab(QStringLiteral("One"));
    bar->addTab(QStringLiteral("Two"));
    bar->setCurrentIndex(0);
    bar->resize(bar->sizeHint());
    const QImage image = picture(bar);
    const QRect chosen = bar->tabRect(0);
    const QRect other = bar->tabRect(1);
    QCOMPARE(other.left(), chosen.right() + 1);
    for (const QRect &tab : { chosen, other }) {
        QCOMPARE(image.pixelColor(tab.left() + 1, tab.center().y()), outline);
        QCOMPARE(image.pixelColor(tab.center().x(), tab.top() + 1), outline);
        QCOMPARE(image.pixelColor(tab.right() - 1, tab.center().y()), outline);
    }
    QCOMPARE(image.pixelColor(chosen.left() + 4, chosen.bottom()), pressed);
    QCOMPARE(image.pixelColor(other.left() + 4, other.bottom()), QColor(Qt::black));
}

void tst_touchStyle::groupBoxFrame_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("titled") << "Heating";
    QTest::newRow("untitled") << "";
}

// The style draws the group-box frame itself instead of from Fusion's
// picture, which Fusion reads by file name at the cost of loading every image
// plugin: it must look as Fusion's, under the title and around the contents.
// Only the rounding of the four corners may differ, by a few levels.
void tst_touchStyle::groupBoxFrame()
{
    QFETCH(QString, title);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QImage drawn[2];
    for (int i = 0; i < 2; ++i) {
        QGroupBox box(title, &window);
        box.resize(180, 90);
        if (i == 1)
            box.setStyle(fusion.get());
        drawn[i] = picture(&box);
    }
    QCOMPARE(drawn[0].size(), drawn[1].size());
    int differing = 0;
    int worst = 0;
    for (int y = 0; y < drawn[0].height(); ++y) {
        for (int x = 0; x < drawn[0].width(); ++x) {
            const QColor a = drawn[0].pixelColor(x, y);
            const QColor b = drawn[1].pixelColor(x, y);
            const int difference
                = qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
            differing += difference > 0;
            worst = qMax(worst, difference);
        }
    }
    QVERIFY2(differing <= 4 * 6, qPrintable(QString::number(differing)));
    QVERIFY2(worst <= 16, qPrintable(QString::number(worst)));
    // Not a blank either way: the frame's left edge shows at mid-height.
    QVERIFY(drawn[0].pixelColor(1, 70) != drawn[0].pixelColor(20, 70));
}

QTEST_MAIN(tst_touchStyle)
#include "tst_touchStyle.moc"
