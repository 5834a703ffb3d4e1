/*
 * Lets a user set one timePeriod with steppers, day toggles and a title chooser, and hands the
 * result back by signal. setPeriod() spreads a period over the widgets and period() reads one
 * back, so the widgets themselves hold the state, apart from the title, which is an index into
 * m_titles. OK runs accept(), which emits accepted() once refusal() has nothing to object to; the
 * listener can still turn the period down through refuse(). Hours are kept as 0 to 24 throughout,
 * and the clock style changes just the text shown.
 */
#include "periodEditor.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include "stepper.h"
#include "touchScreen.h"

namespace
{
const int minuteStep = 5;
// The position is the bit number in timePeriod::day: Mo is bit 0, Su is bit 6. Reordering the
// names would change the days a toggle stands for.
const char *const dayNames[] = { "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" };
const char *const presetTitles[] = { "Morning", "Day", "Evening", "Night", "No title" };

// The editor's buttons, some of a letter or two, are a fingertip wide as well.
QPushButton *editorButton(const QString &text, const QString &name)
{
    QPushButton *button = touchScreen::button(text, name);
    button->setMinimumSize(touchScreen::roomySize, touchScreen::roomySize);
    return button;
}

// Hour and minute side by side, named so a test can find them, and am or pm
// after them on a 12-hour clock.
QWidget *timeRow(const QString &caption, const QString &name, stepper *hour, stepper *minute, QLabel *suffix)
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(caption);
    label->setMinimumWidth(50);
    hour->setObjectName(name + QStringLiteral("Hour"));
    minute->setObjectName(name + QStringLiteral("Minute"));
    layout->addWidget(label);
    layout->addWidget(hour);
    layout->addWidget(new QLabel(QStringLiteral(":")));
    layout->addWidget(minute);
    suffix->setObjectName(name + QStringLiteral("Suffix"));
    suffix->setMinimumWidth(30);
    layout->addWidget(suffix);
    layout->addStretch();
    return row;
}
} // namespace

// The start hour stops at 23 while the end hour goes on to 24, so that a period can end at
// midnight. The calls to setPeriod() and setClockStyle() come last because they use the toggles,
// labels and steppers built above.
periodEditor::periodEditor(QWidget *parent)
    : QWidget(parent),
      m_startHour(new stepper(0, 23, 1)),
      m_startMinute(new stepper(0, 59, minuteStep)),
      m_endHour(new stepper(0, 24, 1)),
      m_endMinute(new stepper(0, 59, minuteStep)),
      m_startSuffix(new QLabel()),
      m_endSuffix(new QLabel()),
      m_dayRow(new QWidget()),
      m_titleShown(new QLabel()),
      m_reason(new QLabel())
{
    auto *page = new QVBoxLayout(this);
    page->addWidget(
        timeRow(QStringLiteral("From"), QStringLiteral("start"), m_startHour, m_startMinute, m_startSuffix));
    page->addWidget(timeRow(QStringLiteral("Until"), QStringLiteral("end"), m_endHour, m_endMinute, m_endSuffix));
    connect(m_startHour, &stepper::valueChanged, this, &periodEditor::showSuffixes);
    connect(m_endHour, &stepper::valueChanged, this, &periodEditor::showSuffixes);
    // Midnight is the latest end on the day: 24:00, never 24:30; later ends are the next day's.
    connect(
        m_endHour, &stepper::valueChanged, this, [this](int hour) { m_endMinute->setMaximum(hour == 24 ? 0 : 59); });
    for (stepper *s : { m_startHour, m_startMinute, m_endHour, m_endMinute })
        s->setWrapping(true);
    // The minute's carry goes to the hour as a step, so passing the end of an hour moves the hour
    // too.
    connect(m_startMinute, &stepper::carried, m_startHour, &stepper::stepBy);
    connect(m_endMinute, &stepper::carried, m_endHour, &stepper::stepBy);

    auto *days = new QHBoxLayout(m_dayRow);
    days->setContentsMargins(0, 0, 0, 0);
    for (const char *day : dayNames) {
        QPushButton *toggle = editorButton(QLatin1String(day), QLatin1String(day));
        toggle->setCheckable(true);
        toggle->setProperty(touchScreen::checkedColour, QColor(40, 110, 255));
        m_days.append(toggle);
        days->addWidget(toggle);
    }
    days->addStretch();
    page->addWidget(m_dayRow);

    auto *title = new QHBoxLayout();
    QPushButton *previous = editorButton(QStringLiteral("<"), QStringLiteral("previousTitle"));
    QPushButton *next = editorButton(QStringLiteral(">"), QStringLiteral("nextTitle"));
    m_titleShown->setObjectName(QStringLiteral("title"));
    m_titleShown->setAlignment(Qt::AlignCenter);
    m_titleShown->setMinimumWidth(120);
    title->addWidget(previous);
    title->addWidget(m_titleShown);
    title->addWidget(next);
    title->addStretch();
    page->addLayout(title);
    connect(previous, &QPushButton::clicked, this, [this]() {
        // Adding the size before taking one away keeps the index from going negative: with five
        // titles, 0 becomes (0 + 5 - 1) % 5 = 4, the last.
        m_title = (m_title + m_titles.size() - 1) % m_titles.size();
        showTitle();
    });
    connect(next, &QPushButton::clicked, this, [this]() {
        m_title = (m_title + 1) % m_titles.size();
        showTitle();
    });

    auto *actions = new QHBoxLayout();
    QPushButton *ok = editorButton(QStringLiteral("OK"), QStringLiteral("ok"));
    QPushButton *cancel = editorButton(QStringLiteral("Cancel"), QStringLiteral("cancel"));
    m_reason->setObjectName(QStringLiteral("reason"));
    m_reason->setWordWrap(true);
    actions->addWidget(ok);
    actions->addWidget(cancel);
    actions->addWidget(m_reason, 1);
    page->addLayout(actions);
    connect(ok, &QPushButton::clicked, this, &periodEditor::accept);
    connect(cancel, &QPushButton::clicked, this, &periodEditor::cancelled);

    // This also fills m_titles, which the two title buttons divide by the size of and period()
    // indexes.
    setPeriod(timePeriod());
    setClockStyle(clockStyle::twelveHour);
}

// Overwrites the whole editor, the last refusal included, so nothing of the period edited before
// shows through.
void periodEditor::setPeriod(const timePeriod &period)
{
    m_startHour->setValue(period.startHour);
    m_startMinute->setValue(period.startMinute);
    // A period that runs past midnight ends at the minutes carried into the next day: 60 carried
    // reads 1:00. Otherwise the end is on the same day, where 1440 gives hour 24 and minute 0.
    const int end = period.carriedMinutes() > 0 ? period.carriedMinutes() : period.endWithinDay();
    m_endHour->setValue(end / 60);
    // The limit has to suit the new hour before the minute is set: at hour 24 just 0 is allowed,
    // at other hours up to 59.
    m_endMinute->setMaximum(end / 60 == 24 ? 0 : 59);
    m_endMinute->setValue(end % 60);
    // A mask of 5 (1 + 4) checks Mo and We and unchecks the rest.
    for (int bit = 0; bit < m_days.size(); ++bit)
        m_days.at(bit)->setChecked(period.day & (1u << bit));
    m_titles.clear();
    for (const char *preset : presetTitles)
        m_titles.append(QLatin1String(preset));
    // The list was rebuilt from the presets, so a title of the period's own is put in front as a
    // sixth choice and survives an edit that leaves it alone.
    m_title = m_titles.indexOf(period.title);
    if (m_title < 0) {
        m_titles.prepend(period.title);
        m_title = 0;
    }
    showTitle();
    m_reason->clear();
}

timePeriod periodEditor::period() const
{
    timePeriod p;
    p.startHour = static_cast<quint8>(m_startHour->value());
    p.startMinute = static_cast<quint8>(m_startMinute->value());
    // From 22:00 until 6:00 gives 360 - 1320 = -960, and a day added makes it 480 minutes. From
    // 0:00 until 24:00 gives 1440, a full day and not an empty one.
    const int length = m_endHour->value() * 60 + m_endMinute->value() - p.startOfDay();
    // An end before the start is the next day's; one at the start is no period.
    p.duration = static_cast<quint16>(length < 0 ? length + timePeriod::minutesPerDay : length);
    p.day = 0;
    // The toggles are read even while their row is hidden, so the days given to setPeriod() come
    // back unchanged when only one day is being edited.
    for (int bit = 0; bit < m_days.size(); ++bit) {
        if (m_days.at(bit)->isChecked())
            p.day = static_cast<quint8>(p.day | (1u << bit));
    }
    p.title = m_titles.at(m_title);
    return p;
}

QString periodEditor::refusal() const
{
    const timePeriod p = period();
    // isVisibleTo() asks whether the row itself was hidden by setDaysShown(), whatever page is in
    // front. With the row hidden the user could not act on this message.
    if (p.day == 0 && m_dayRow->isVisibleTo(this))
        return QStringLiteral("Choose at least one day.");
    if (p.duration == 0)
        return QStringLiteral("The period must end after it starts.");
    return QString();
}

void periodEditor::setDaysShown(bool shown)
{
    m_dayRow->setVisible(shown);
}

void periodEditor::refuse(const QString &reason)
{
    m_reason->setText(reason);
}

void periodEditor::accept()
{
    const QString refused = refusal();
    // The text is set before the signal goes out, so a reason the listener gives through refuse()
    // is not wiped afterwards. An empty reason clears the old one.
    m_reason->setText(refused);
    if (refused.isEmpty())
        Q_EMIT accepted(period());
}

void periodEditor::setClockStyle(clockStyle style)
{
    m_style = style;
    // Hour 24 is the midnight that ends a day: 12am, as the period lists read it.
    const auto hourText = [style](int hour) {
        if (style == clockStyle::twentyFourHour)
            return QString::asprintf("%02i", hour);
        // Hours 0, 12 and 24 all read 12, and 18 reads 6.
        return QString::number(hour % 12 == 0 ? 12 : hour % 12);
    };
    m_startHour->setTextOf(hourText);
    m_endHour->setTextOf(hourText);
    // The hours have not changed, so the steppers' signals would not bring the suffixes up to
    // date. m_style must already be set here, as showSuffixes() reads it.
    showSuffixes();
}

void periodEditor::showSuffixes()
{
    const auto suffix = [this](int hour) {
        if (m_style == clockStyle::twentyFourHour)
            return QString();
        // The remainder takes hour 24 back to 0 and so to am; 12 is the first hour of pm.
        return hour % 24 < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    };
    m_startSuffix->setText(suffix(m_startHour->value()));
    m_endSuffix->setText(suffix(m_endHour->value()));
}

void periodEditor::showTitle()
{
    m_titleShown->setText(m_titles.at(m_title));
}
