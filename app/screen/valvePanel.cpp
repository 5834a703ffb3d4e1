#include "valvePanel.h"

#include "touchScreen.h"
#include "valve.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

valvePanel::valvePanel(QWidget *parent)
    : QWidget(parent), outputSelect(new QComboBox(this)), status(new QLabel(QStringLiteral("Status"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(outputSelect);
    layout->addStretch();
    layout->addWidget(status);
    layout->addStretch();

    touchScreen::fingerSizedItems(outputSelect);
    outputSelect->addItem(QStringLiteral("Heating"), 1);
    outputSelect->addItem(QStringLiteral("Hot Water"), 2);
    outputSelect->addItem(QStringLiteral("Both"), 3);
    outputSelect->setCurrentIndex(0);
    outputSelect->setMinimumHeight(touchScreen::minimumHeight);
    // Connected before anyone else, so the choice is in place when a receiver runs.
    connect(outputSelect, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        Q_EMIT choiceChanged(outputSelect->itemData(index).toInt());
        Q_EMIT touched();
    });
    // A touch that changes nothing (opening the selector, tapping the panel)
    // still keeps the manual test going.
    installEventFilter(this);
    outputSelect->installEventFilter(this);
}

valvePanel *valvePanel::attach(valve *v)
{
    auto *panel = new valvePanel();
    // Direct: the valve keeps both in atomics, so its cycle sees them at once.
    connect(panel, &valvePanel::onScreenChanged, v, &valve::setPanelOnScreen, Qt::DirectConnection);
    connect(panel, &valvePanel::choiceChanged, v, &valve::setManualChoice, Qt::DirectConnection);
    // Queued into the valve's thread once it runs there: the touch arrives
    // before the new choice's cycle, so the choice is applied as a touch.
    connect(panel, &valvePanel::touched, v, &valve::panelTouched);
    connect(panel->outputSelect, qOverload<int>(&QComboBox::currentIndexChanged), v, &valve::takeSample);
    connect(v, &valve::manualStatus, panel, &valvePanel::setStatus);
    v->control = panel;
    return panel;
}

bool valvePanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin)
        Q_EMIT touched();
    return QWidget::eventFilter(watched, event);
}

void valvePanel::setStatus(const QString &text)
{
    status->setText(text);
}

// Qt sends show and hide events to a widget also when an ancestor (the service
// tab, the page) is shown or hidden, so these keep the flag exact.
void valvePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT onScreenChanged(isVisible());
    Q_EMIT touched();
}

void valvePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT onScreenChanged(isVisible());
}
