#ifndef BSBGUICTRLCHAN_H
#define BSBGUICTRLCHAN_H

#include <QGroupBox>

class QComboBox;
class QLabel;

// One switched channel of the boiler switch board on its service panel: an
// Off/On selector above a status label.
class bsbGuiCtrlChan : public QGroupBox
{
    Q_OBJECT
public:
    explicit bsbGuiCtrlChan(const QString &title, QGroupBox *parent = nullptr);

    // Whether "On" is selected.
    bool on() const;

    QComboBox *ctrl;
    QLabel *status;
};

#endif
