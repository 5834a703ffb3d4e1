/*
 * Lets the user choose a date and time on five steppers and asks for the clock to be set through
 * setRequested. Each show event loads the steppers from m_clock; the button's handler checks
 * chosen() and, if the date exists, disables the button and emits the signal. The button stays
 * disabled until showOutcome is called, so a request needs an answer even when the setting failed.
 */
#include "clockPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "stepper.h"
#include "touchScreen.h"

namespace
{

// A board's clock before this is surely wrong; after it, years of service.
const int firstYear = 2024;
const int lastYear = 2099;

// Steps by one and wraps, so that the step after minute 59 is 0.
stepper *field(int minimum, int maximum, const QString &name)
{
    auto *s = new stepper(minimum, maximum, 1);
    s->setObjectName(name);
    s->setWrapping(true);
    return s;
}

} // namespace

clockPanel::clockPanel(clockFunction clock, clockStyle style, QWidget *parent)
    : QWidget(parent),
      m_clock(std::move(clock)),
      m_day(field(1, 31, QStringLiteral("clockDay"))),
      m_month(field(1, 12, QStringLiteral("clockMonth"))),
      m_year(field(firstYear, lastYear, QStringLiteral("clockYear"))),
      m_hour(field(0, 23, QStringLiteral("clockHour"))),
      m_minute(field(0, 59, QStringLiteral("clockMinute"))),
      m_suffix(new QLabel()),
      m_set(touchScreen::button(QStringLiteral("Set clock"), QStringLiteral("clockSet"))),
      m_status(new QLabel())
{
    m_year->setTextOf([](int year) { return QString::number(year); });
    m_suffix->setObjectName(QStringLiteral("clockSuffix"));
    if (style == clockStyle::twelveHour) {
        // Only the text changes: the stepper's value stays 0 to 23, which chosen() relies on. Hour
        // 0 shows as 12, 12 as 12 and 18 as 6.
        m_hour->setTextOf([](int hour) { return QString::number(hour % 12 == 0 ? 12 : hour % 12); });
        const auto showSuffix
            = [this](int hour) { m_suffix->setText(hour < 12 ? QStringLiteral("am") : QStringLiteral("pm")); };
        connect(m_hour, &stepper::valueChanged, this, showSuffix);
        // Fills the suffix before any change of the hour has been signalled.
        showSuffix(m_hour->value());
    }
    m_set->setMinimumSize(3 * touchScreen::roomySize, touchScreen::roomySize);
    m_status->setObjectName(QStringLiteral("clockStatus"));
    m_status->setWordWrap(true);

    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Date")), 0, 0);
    grid->addWidget(m_day, 0, 1);
    grid->addWidget(m_month, 0, 2);
    grid->addWidget(m_year, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Time")), 1, 0);
    grid->addWidget(m_hour, 1, 1);
    grid->addWidget(m_minute, 1, 2);
    grid->addWidget(m_suffix, 1, 3);
    grid->setColumnStretch(4, 1);

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("The clock is not set. Set today's date and the time:"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addLayout(grid);
    auto *row = new QHBoxLayout();
    row->addWidget(m_set);
    row->addWidget(m_status, 1);
    layout->addLayout(row);
    layout->addStretch();

    connect(m_set, &QPushButton::clicked, this, [this]() {
        const QDateTime wanted = chosen();
        // 31 February can be dialled, since the day stepper runs to 31 whatever the month. It
        // stops here, with the button still enabled.
        if (!wanted.isValid()) {
            m_status->setText(QStringLiteral("There is no such date."));
            return;
        }
        m_set->setEnabled(false);
        m_status->setText(QStringLiteral("Setting..."));
        Q_EMIT setRequested(wanted);
    });
}

QDateTime clockPanel::chosen() const
{
    const QDate date(m_year->value(), m_month->value(), m_day->value());
    // Returns a wholly invalid value, so that the caller's one isValid() test is enough.
    if (!date.isValid())
        return QDateTime();
    // Local time, with the seconds at zero.
    return QDateTime(date, QTime(m_hour->value(), m_minute->value()));
}

void clockPanel::setChosen(const QDateTime &local)
{
    m_year->setValue(local.date().year());
    m_month->setValue(local.date().month());
    m_day->setValue(local.date().day());
    m_hour->setValue(local.time().hour());
    m_minute->setValue(local.time().minute());
}

void clockPanel::showOutcome(bool set, const QString &message)
{
    // Enabled after a failure too, so that the user can try again.
    m_set->setEnabled(true);
    m_status->setText(set ? message : QStringLiteral("Not set: ") + message);
}

void clockPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at every show, so values dialled but not set are replaced by the clock's reading.
    // m_clock must hold a callable, or this call throws.
    setChosen(m_clock());
}
