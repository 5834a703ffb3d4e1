#ifndef BSBGUICTRLCHAN_H
#define BSBGUICTRLCHAN_H

#include <QGroupBox>

class QComboBox;
class QLabel;

// One switched channel of the boiler switch board on its service panel: an
// Off/On selector, shown disabled, above the line that says why.
class bsbGuiCtrlChan : public QGroupBox
{
    Q_OBJECT
public:
    explicit bsbGuiCtrlChan(const QString &title, QGroupBox *parent = nullptr);

    QComboBox *ctrl;
    QLabel *status;
};

#endif
