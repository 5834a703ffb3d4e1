/*
 * Checks the panel's channel boxes from outside: how many there are, their titles and control
 * entries before any name is set, and which title changes when a channel is named. The naming test
 * is table driven, so names() runs once for each row of names_data(), on a fresh panel.
 */
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "boilerSwitchBoardPanel.h"
#include "bsbGuiCtrlChan.h"

// The relay card's service panel: two channel boxes that take the card's names.
class tst_boilerSwitchBoardPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void channelBoxes();
    void names_data();
    void names();
};

void tst_boilerSwitchBoardPanel::channelBoxes()
{
    boilerSwitchBoardPanel panel;
    QCOMPARE(panel.findChildren<bsbGuiCtrlChan *>().size(), 2);
    QCOMPARE(panel.channel(1)->title(), QStringLiteral("Channel1"));
    QCOMPARE(panel.channel(2)->title(), QStringLiteral("Channel2"));
    // Channel numbers start at 1, so 0 and 3 lie just outside the range and must give null, not a
    // neighbouring box.
    QVERIFY(!panel.channel(0));
    QVERIFY(!panel.channel(3));

    bsbGuiCtrlChan *box = panel.channel(1);
    QCOMPARE(box->ctrl->count(), 2);
    QCOMPARE(box->ctrl->itemText(0), QStringLiteral("Off"));
    QCOMPARE(box->ctrl->itemData(0).toInt(), 0);
    QCOMPARE(box->ctrl->itemText(1), QStringLiteral("On"));
    QCOMPARE(box->ctrl->itemData(1).toInt(), 1);
    // Nothing would act on a choice here: the control is disabled and says why.
    QVERIFY(!box->ctrl->isEnabled());
    QCOMPARE(box->status->text(), QStringLiteral("Switched by the control logic only"));
}

void tst_boilerSwitchBoardPanel::names_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Both titles are listed in each row, so a name that lands in the wrong box, or in both, fails
    // too.
    QTest::newRow("channel 1") << 1 << "Pump"
                               << "Channel2";
    QTest::newRow("channel 2") << 2 << "Channel1"
                               << "Pump";
    // A number without a box must change nothing: both titles keep their defaults.
    QTest::newRow("no such channel") << 3 << "Channel1"
                                     << "Channel2";
    QTest::newRow("zero") << 0 << "Channel1"
                          << "Channel2";
}

void tst_boilerSwitchBoardPanel::names()
{
    QFETCH(int, channel);
    QFETCH(QString, first);
    QFETCH(QString, second);
    boilerSwitchBoardPanel panel;
    panel.setChannelName(channel, QStringLiteral("Pump"));
    QCOMPARE(panel.channel(1)->title(), first);
    QCOMPARE(panel.channel(2)->title(), second);
}

QTEST_MAIN(tst_boilerSwitchBoardPanel)
#include "tst_boilerSwitchBoardPanel.moc"
