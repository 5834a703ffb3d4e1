/*
 * Builds a box with an Off/On selector over a status label, and reads the choice from the selected
 * item's data.
 */
#include "bsbGuiCtrlChan.h"

#include "touchScreen.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

bsbGuiCtrlChan::bsbGuiCtrlChan(const QString &title, QGroupBox *parent)
    : QGroupBox(title, parent), ctrl(new QComboBox(this)), status(new QLabel(QStringLiteral("Status"), this))
{
    // on() compares this number with 1, so the visible texts can change without affecting it.
    ctrl->addItem(QStringLiteral("Off"), 0);
    ctrl->addItem(QStringLiteral("On"), 1);
    ctrl->setMinimumHeight(touchScreen::minimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ctrl);
    layout->addWidget(status);
}

bool bsbGuiCtrlChan::on() const
{
    return ctrl->currentData().toInt() == 1;
}
