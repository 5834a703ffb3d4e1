/*
 * Builds a frameless dialog with two stacked pages, one of mode buttons and one for picking a
 * holiday's end. A tap on Auto, On or Off sends the mode through the commands at once, while
 * Holiday first computes the permitted range and a suggested end, then turns to the second page.
 * The steppers move that end within the range, and starting the holiday sends it for this service
 * and, if the toggle is lit, the other one. Either path closes the dialog when the commands accept
 * and otherwise shows the returned reason under the pages.
 */
#include "modeChooser.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "timePeriod.h"
#include "timer.h"
#include "touchScreen.h"
#include "userCommands.h"

namespace
{

const int stepMinutes = 30;
// A day step is this many minutes on the clock's face, so it keeps the time of day even across a
// change to or from summer time.
const int minutesPerDay = 24 * 60;
// The chosen mode's button and the other service's toggle, lit.
const QColor chosenColour(150, 60, 0);

// The words shown to the householder, not the key the commands take: any key other than "heating"
// reads as hot water.
QString serviceName(const QString &service)
{
    return service == QLatin1String("heating") ? QStringLiteral("heating") : QStringLiteral("hot water");
}

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QPushButton *roomyButton(const QString &text, const QString &name)
{
    QPushButton *button = touchScreen::button(text, name);
    button->setMinimumSize(2 * touchScreen::roomySize, touchScreen::roomySize);
    return button;
}

// A wall time read as UTC, which has every one: arithmetic on it is on the
// clock's face, as the householder counts.
QDateTime onTheFace(const QDateTime &local)
{
    // Seconds are dropped so that the sums in showHoliday land on whole minutes.
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::UTC);
}

// Hands both buttons back through `down` and `up` for the caller to connect. `name` becomes the
// label's object name, and the buttons add to it: "holidayDay" gives "holidayDayDown" and
// "holidayDayUp".
QWidget *stepRow(const QString &name, QLabel *shown, QPushButton **down, QPushButton **up)
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    *down = touchScreen::button(QStringLiteral("-"), name + QStringLiteral("Down"));
    *up = touchScreen::button(QStringLiteral("+"), name + QStringLiteral("Up"));
    for (QPushButton *button : { *down, *up }) {
        button->setFixedSize(2 * touchScreen::roomySize, touchScreen::roomySize);
        // A held button keeps emitting clicked, so a distant end does not need one tap per step.
        button->setAutoRepeat(true);
    }
    shown->setObjectName(name);
    shown->setAlignment(Qt::AlignCenter);
    QFont large = shown->font();
    large.setPixelSize(20);
    shown->setFont(large);
    // Texts narrower than this leave the buttons where they are, so "+" does not shift under the
    // finger as the day changes.
    shown->setMinimumWidth(160);
    layout->addWidget(*down);
    layout->addWidget(shown);
    layout->addWidget(*up);
    return row;
}

} // namespace

// Both pages are built here, but the end and its limits stay null until showHoliday fills them, so
// holidayEnd() is invalid before then.
modeChooser::modeChooser(
    userCommands *commands, const QString &service, clockStyle style, bool frostGuarded, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      m_commands(commands),
      m_service(service),
      m_style(style),
      m_pages(new QStackedWidget()),
      m_day(new QLabel()),
      m_time(new QLabel()),
      m_alsoOther(roomyButton(
          service == QLatin1String("heating") ? QStringLiteral("Hot water too") : QStringLiteral("Heating too"),
          QStringLiteral("holidayAlsoOther"))),
      m_refusal(new QLabel())
{
    setObjectName(QStringLiteral("modeChooser"));
    // The dialog deletes itself once closed, so whoever opened it must not use the pointer
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_WindowPropagation);
    timer *own = m_commands->service(m_service);
    const channelMode::kind current = own->mode().mode();

    // The modes, the present one lit.
    auto *modes = new QWidget();
    auto *modeGrid = new QGridLayout(modes);
    QString title = serviceName(m_service);
    title[0] = title.at(0).toUpper();
    modeGrid->addWidget(heading(title + QStringLiteral(" mode")), 0, 0, 1, 2);
    const QString frost = frostGuarded ? QStringLiteral(", frost protection on") : QString();
    const struct {
        channelMode::kind kind;
        QString text;
    } choices[] = {
        { channelMode::automatic, QStringLiteral("Auto\nthe programme") },
        { channelMode::on, QStringLiteral("On\nall the time") },
        { channelMode::off, QStringLiteral("Off\nuntil Auto") + frost },
        { channelMode::holiday, QStringLiteral("Holiday\noff until a day and time") + frost },
    };
    int index = 0;
    for (const auto &choice : choices) {
        QPushButton *button = roomyButton(choice.text, QStringLiteral("mode") + channelMode::titleOf(choice.kind));
        button->setMinimumHeight(72);
        button->setCheckable(true);
        button->setChecked(choice.kind == current);
        button->setProperty(touchScreen::checkedColour, chosenColour);
        // Fills two columns below the heading: Auto and On in row 1, Off and Holiday in row 2. A
        // further pair would need row 3, which is the stretch above Close.
        modeGrid->addWidget(button, 1 + index / 2, index % 2);
        ++index;
        // Copied for the lambda, which runs long after `choices` has gone out of scope.
        const channelMode::kind kind = choice.kind;
        connect(button, &QPushButton::clicked, this, [this, kind]() {
            if (kind == channelMode::holiday)
                showHoliday();
            else
                choose(kind);
        });
    }
    QPushButton *close = roomyButton(QStringLiteral("Close"), QStringLiteral("modeClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    modeGrid->setRowStretch(3, 1);
    modeGrid->addWidget(close, 4, 1, Qt::AlignRight);

    // The holiday's end: the day and the time on the clock's face.
    auto *holiday = new QWidget();
    auto *holidayLayout = new QVBoxLayout(holiday);
    holidayLayout->addWidget(heading(QStringLiteral("Holiday: %1 off until").arg(serviceName(m_service))));
    QPushButton *dayDown = nullptr;
    QPushButton *dayUp = nullptr;
    QPushButton *timeDown = nullptr;
    QPushButton *timeUp = nullptr;
    holidayLayout->addWidget(stepRow(QStringLiteral("holidayDay"), m_day, &dayDown, &dayUp));
    holidayLayout->addWidget(stepRow(QStringLiteral("holidayTime"), m_time, &timeDown, &timeUp));
    connect(dayDown, &QPushButton::clicked, this, [this]() { stepEnd(-minutesPerDay); });
    connect(dayUp, &QPushButton::clicked, this, [this]() { stepEnd(minutesPerDay); });
    connect(timeDown, &QPushButton::clicked, this, [this]() { stepEnd(-stepMinutes); });
    connect(timeUp, &QPushButton::clicked, this, [this]() { stepEnd(stepMinutes); });
    m_alsoOther->setCheckable(true);
    m_alsoOther->setChecked(true);
    m_alsoOther->setProperty(touchScreen::checkedColour, chosenColour);
    holidayLayout->addWidget(m_alsoOther, 0, Qt::AlignLeft);
    holidayLayout->addStretch();
    auto *actions = new QHBoxLayout();
    QPushButton *back = roomyButton(QStringLiteral("Back"), QStringLiteral("holidayBack"));
    QPushButton *start = roomyButton(QStringLiteral("Start holiday"), QStringLiteral("holidayStart"));
    // Only turns the page; choosing Holiday again computes a fresh suggestion, so an end picked
    // earlier is not kept.
    connect(back, &QPushButton::clicked, this, [this]() { m_pages->setCurrentIndex(0); });
    connect(start, &QPushButton::clicked, this, &modeChooser::startHoliday);
    actions->addWidget(back);
    actions->addStretch();
    actions->addWidget(start);
    holidayLayout->addLayout(actions);

    // The order matters: index 0 is the modes and 1 the holiday, as Back and showHoliday expect.
    m_pages->addWidget(modes);
    m_pages->addWidget(holiday);

    // Outlined, since no window manager draws a frame on the panel.
    auto *frame = new QFrame();
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(2);
    auto *framed = new QVBoxLayout(frame);
    framed->setContentsMargins(8, 8, 8, 8);
    framed->addWidget(m_pages);
    // Why a choice was refused, under either page.
    m_refusal->setObjectName(QStringLiteral("modeRefusal"));
    m_refusal->setWordWrap(true);
    framed->addWidget(m_refusal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setFixedSize(760, 440);
}

// Returns the key for the commands, hence "water" and not the "hot water" of serviceName.
QString modeChooser::otherService() const
{
    return m_service == QLatin1String("heating") ? QStringLiteral("water") : QStringLiteral("heating");
}

void modeChooser::choose(channelMode::kind kind)
{
    // A null string means accepted; anything else is the reason, and the dialog stays open for
    // another choice.
    const QString why = m_commands->setMode(m_service, channelMode(kind));
    if (why.isNull()) {
        accept();
        return;
    }
    m_refusal->setText(why);
}

// A holiday starts now and is first offered until tomorrow at the next full
// hour: a weekend away is one step of the day from a Friday evening.
void modeChooser::showHoliday()
{
    const QDateTime now = onTheFace(m_commands->service(m_service)->localNow());
    const int minute = now.time().hour() * 60 + now.time().minute();
    // The next half hour strictly after now: at 18:10 it is 18:30, and at exactly 18:00 also
    // 18:30, so the end is never the present minute.
    m_earliest = now.addSecs(60 * (stepMinutes - minute % stepMinutes));
    m_latest = now.addDays(channelMode::longestHolidayDays);
    // At 18:10 on a Friday 50 minutes are added, then a day: Saturday 19:00. The outer remainder
    // turns 60 into 0, so at exactly 18:00 the offer is Saturday 18:00, not 19:00.
    m_end = now.addSecs(60 * ((60 - minute % 60) % 60)).addDays(1);
    m_refusal->clear();
    showEnd();
    m_pages->setCurrentIndex(1);
}

void modeChooser::stepEnd(int minutes)
{
    const QDateTime stepped = m_end.addSecs(60 * minutes);
    // A step past a limit is dropped whole rather than cut to the limit, which keeps the end on
    // full and half hours. Opened on Friday at 18:10, Saturday 19:00 can go back a day to Friday
    // 19:00 and then to 18:30, but no further.
    if (stepped < m_earliest || stepped > m_latest)
        return;
    m_end = stepped;
    showEnd();
}

// Writes both labels after every step, since a time step can cross midnight: 23:30 plus half an
// hour is 00:00 on the next day.
void modeChooser::showEnd()
{
    // The C locale gives English day and month names whatever the system's language.
    m_day->setText(QLocale::c().toString(m_end.date(), QStringLiteral("ddd d MMM yyyy")));
    m_time->setText(timePeriod::clockText(m_end.time().hour() * 60 + m_end.time().minute(), false, m_style));
}

void modeChooser::startHoliday()
{
    // One value serves both services, so they come back at the same end.
    const channelMode holiday = channelMode::holidayUntil(m_end);
    QString why = m_commands->setMode(m_service, holiday);
    // The other service is asked only once this one has accepted, so the reason shown belongs to
    // the first command refused.
    if (why.isNull() && m_alsoOther->isChecked())
        why = m_commands->setMode(otherService(), holiday);
    if (why.isNull()) {
        accept();
        return;
    }
    m_refusal->setText(why);
}
