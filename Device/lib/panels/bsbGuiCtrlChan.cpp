#include "bsbGuiCtrlChan.h"

#include "touchScreen.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

bsbGuiCtrlChan::bsbGuiCtrlChan(const QString &title, QGroupBox *parent)
    : QGroupBox(title, parent), ctrl(new QComboBox(this)), status(new QLabel(QStringLiteral("Status"), this))
{
    ctrl->addItem(QStringLiteral("Off"), 0);
    ctrl->addItem(QStringLiteral("On"), 1);
    ctrl->setMinimumHeight(touchScreen::minimumHeight);
    // Switching a relay by hand here would go round the control logic, and
    // with it the rules that never fire the boiler without the pump and always
    // let the pump run on; the valve's tab has the manual test that is safe.
    ctrl->setEnabled(false);
    status->setText(QStringLiteral("Switched by the control logic only"));
    status->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ctrl);
    layout->addWidget(status);
}
