/*
 * Puts two channel boxes side by side and finds them by number; renaming uses the same lookup, so
 * a number other than 1 or 2 is ignored.
 */
#include "boilerSwitchBoardPanel.h"

#include <QGridLayout>

#include "bsbGuiCtrlChan.h"

boilerSwitchBoardPanel::boilerSwitchBoardPanel(QWidget *parent)
    : QWidget(parent),
      m_chan1(new bsbGuiCtrlChan(QStringLiteral("Channel1"))),
      m_chan2(new bsbGuiCtrlChan(QStringLiteral("Channel2")))
{
    auto *grid = new QGridLayout(this);
    // The boxes are created without a parent; adding them to this widget's layout makes the panel
    // their owner.
    grid->addWidget(m_chan1, 1, 1);
    grid->addWidget(m_chan2, 1, 2);
}

bsbGuiCtrlChan *boilerSwitchBoardPanel::channel(int number) const
{
    if (number == 1)
        return m_chan1;
    if (number == 2)
        return m_chan2;
    return nullptr;
}

void boilerSwitchBoardPanel::setChannelName(int channel, const QString &name)
{
    if (bsbGuiCtrlChan *box = this->channel(channel))
        box->setTitle(name);
}
