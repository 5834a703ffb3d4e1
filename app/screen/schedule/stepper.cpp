/*
 * Shows a bounded whole number between a minus and a plus button and changes it in steps. Both
 * buttons go through stepBy(), which picks the next multiple of the step, and setValue() then
 * bounds it, shows it and reports it with valueChanged. A wrap is reported with carried after
 * that, so the new value is already in place when carried goes out.
 */
#include "stepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "touchScreen.h"

namespace
{
QPushButton *stepButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(touchScreen::roomySize, touchScreen::roomySize);
    button->setAutoRepeat(true);
    return button;
}
} // namespace

stepper::stepper(int minimum, int maximum, int step, QWidget *parent)
    : QWidget(parent),
      m_minimum(minimum),
      m_maximum(maximum),
      m_step(step),
      m_value(minimum),
      m_textOf([](int value) { return QString::asprintf("%02i", value); }),
      m_down(stepButton(QStringLiteral("-"), this)),
      m_shown(new QLabel(this)),
      m_up(stepButton(QStringLiteral("+"), this))
{
    m_down->setObjectName(QStringLiteral("down"));
    m_up->setObjectName(QStringLiteral("up"));
    m_shown->setObjectName(QStringLiteral("value"));
    m_shown->setAlignment(Qt::AlignCenter);
    m_shown->setMinimumWidth(30);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_down);
    row->addWidget(m_shown);
    row->addWidget(m_up);
    connect(m_down, &QPushButton::clicked, this, [this]() { stepBy(-1); });
    connect(m_up, &QPushButton::clicked, this, [this]() { stepBy(1); });
    m_shown->setText(m_textOf(m_value));
}

void stepper::setTextOf(std::function<QString(int)> textOf)
{
    m_textOf = std::move(textOf);
    m_shown->setText(m_textOf(m_value));
}

void stepper::setValue(int value)
{
    const int bounded = qBound(m_minimum, value, m_maximum);
    m_shown->setText(m_textOf(bounded));
    // An unchanged value is not reported, so two objects that set each other's value can come to
    // rest.
    if (bounded == m_value)
        return;
    m_value = bounded;
    Q_EMIT valueChanged(m_value);
}

void stepper::setMaximum(int maximum)
{
    m_maximum = maximum;
    // Brings down a value that now lies above the end: 31 with a new maximum of 30 becomes 30 and
    // is reported.
    setValue(m_value);
}

void stepper::stepBy(int direction)
{
    // From 33 in steps of 5 this is 30: up gives 35, down gives 30. From 35 it is 35 itself, so
    // down goes one whole step to 30.
    const int below = m_value - m_value % m_step;
    const int target = direction > 0 ? below + m_step : (below == m_value ? below - m_step : below);
    if (target >= m_minimum && target <= m_maximum) {
        setValue(target);
        return;
    }
    // Past either end it stays put, 55 minutes does not step to 59, unless it wraps.
    if (!m_wrap)
        return;
    // Downwards it lands on the last step that fits: for 0 to 59 in steps of 5 that is 59 - 59 % 5
    // = 55.
    setValue(direction > 0 ? m_minimum : m_maximum - (m_maximum - m_minimum) % m_step);
    Q_EMIT carried(direction);
}
