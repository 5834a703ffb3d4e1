#include "valvePanel.h"

#include "touchScreen.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

valvePanel::valvePanel(QWidget *parent)
    : QWidget(parent),
      outputSelect(new QComboBox(this)),
      status(new QLabel(QStringLiteral("Status"), this)),
      m_visible(false),
      m_selection(1)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(outputSelect);
    layout->addStretch();
    layout->addWidget(status);
    layout->addStretch();

    outputSelect->addItem(QStringLiteral("Heating"), 1);
    outputSelect->addItem(QStringLiteral("Hot Water"), 2);
    outputSelect->addItem(QStringLiteral("Both"), 3);
    outputSelect->setCurrentIndex(0);
    outputSelect->setMinimumHeight(touchScreen::minimumHeight);
    // Connected before anyone else, so the choice is in place when a receiver runs.
    connect(outputSelect, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_selection.store(outputSelect->itemData(index).toInt());
        Q_EMIT touched();
    });
    // A touch that changes nothing (opening the selector, tapping the panel)
    // still keeps the manual test going.
    installEventFilter(this);
    outputSelect->installEventFilter(this);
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
    m_visible.store(isVisible());
    Q_EMIT touched();
}

void valvePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_visible.store(isVisible());
}
