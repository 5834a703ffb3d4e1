#ifndef BOILERSWITCHBOARDPANEL_H
#define BOILERSWITCHBOARDPANEL_H

#include <QString>
#include <QWidget>

class bsbGuiCtrlChan;

// The relay card's service panel: its two channel boxes side by side, titled
// "Channel1" and "Channel2" until the card names them.
class boilerSwitchBoardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit boilerSwitchBoardPanel(QWidget *parent = nullptr);

    // Channel 1 or 2; nullptr for any other number.
    bsbGuiCtrlChan *channel(int number) const;

public Q_SLOTS:
    void setChannelName(int channel, const QString &name);

private:
    bsbGuiCtrlChan *m_chan1;
    bsbGuiCtrlChan *m_chan2;
};

#endif
