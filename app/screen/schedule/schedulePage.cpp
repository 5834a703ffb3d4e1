/*
 * Shows the heating and hot-water programmes, lets the user edit a working copy of either, and
 * passes it to its timer on Save. Edits from the editor, Delete and the copy page meet in
 * edited(), which stores the new programme in the current service, marks it unsaved and redraws
 * through refresh(). m_current picks the service and m_day the view, and m_rows ties list rows to
 * programme indexes. Saving is asynchronous: save() queues the request and disables the page, and
 * programmeSaved() ends it. Hiding the page with unsaved changes leads to a prompt.
 */
#include "schedulePage.h"

#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScroller>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include "controlFileWriter.h"
#include "dayEdits.h"
#include "periodEditor.h"
#include "timer.h"
#include "touchScreen.h"
#include "weekView.h"

namespace
{

const char *const shortNames[] = { "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" };
const char *const longNames[] = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
const QColor chosenColour(40, 110, 255);
const int visibleRows = 3;
// These are indexes into m_stack, so they must follow the order in which the constructor adds the
// pages.
enum pages { overviewPage, editorPage, copyPage };

// Bit 0 is Monday. The named groups are tested before single days are listed: 31 is 1 + 2 + 4 + 8
// + 16, Monday to Friday, and 96 is 32 + 64, Saturday and Sunday. A mask of 5 gives "Mo We".
QString days(quint8 mask)
{
    if (mask == timePeriod::everyDay)
        return QStringLiteral("Every day");
    if (mask == 31)
        return QStringLiteral("Weekdays");
    if (mask == 96)
        return QStringLiteral("Weekend");
    QStringList chosen;
    for (int bit = 0; bit < 7; ++bit) {
        if (mask & (1u << bit))
            chosen.append(QLatin1String(shortNames[bit]));
    }
    return chosen.isEmpty() ? QStringLiteral("No day") : chosen.join(QLatin1Char(' '));
}

// A period whose start is not before its end within the day has no times to show, so the line says
// so in their place.
QString when(const timePeriod &p, clockStyle style)
{
    return p.startOfDay() < p.endWithinDay() ? dayEdits::timesOf(p, style) : QStringLiteral("never on");
}

// One line of the week's list: "Weekdays  6:30am - 8:00am  Morning".
QString summary(const timePeriod &p, clockStyle style)
{
    return days(p.day) + QStringLiteral("  ") + when(p, style) + QStringLiteral("  ") + p.title;
}

// One line of a day's list: "6:30am - 8:00am  Morning  (also Tu We)".
QString daySummary(const timePeriod &p, int weekday, clockStyle style)
{
    QString line = when(p, style) + QStringLiteral("  ") + p.title;
    // Takes the shown day out of the mask: a period on Mo, Tu and We has mask 7, and seen on
    // Monday it leaves 6, "Tu We". Nothing is added when no other day is left.
    const quint8 others = quint8(p.day & ~dayEdits::bitOf(weekday));
    if (others != 0)
        line += QStringLiteral("  (also %1)").arg(days(others));
    return line;
}

// The tab has the room for targets a fingertip wide and tall.
QPushButton *pageButton(const QString &text, const QString &name)
{
    QPushButton *button = touchScreen::button(text, name);
    button->setMinimumSize(touchScreen::roomySize, touchScreen::roomySize);
    return button;
}

QPushButton *toggle(const QString &text, const QString &name)
{
    QPushButton *button = pageButton(text, name);
    button->setCheckable(true);
    button->setProperty(touchScreen::checkedColour, chosenColour);
    return button;
}

} // namespace

// Without a clock of its own the page asks the heating timer through the captured pointer, so that
// timer has to live as long as the page uses it.
schedulePage::schedulePage(timer *heat, timer *water, QWidget *parent, clockFunction clock)
    : QWidget(parent),
      m_clock(clock ? std::move(clock) : clockFunction([heat]() { return heat->localNow(); })),
      m_stack(new QStackedWidget()),
      m_choice(new QButtonGroup(this)),
      m_dayChoice(new QButtonGroup(this)),
      m_status(new QLabel()),
      m_week(new weekView()),
      m_list(new QListWidget()),
      m_save(pageButton(QStringLiteral("Save"), QStringLiteral("save"))),
      m_undo(pageButton(QStringLiteral("Undo"), QStringLiteral("undo"))),
      m_change(pageButton(QStringLiteral("Change"), QStringLiteral("change"))),
      m_delete(pageButton(QStringLiteral("Delete"), QStringLiteral("delete"))),
      m_copy(pageButton(QStringLiteral("Copy day"), QStringLiteral("copy"))),
      m_editor(new periodEditor()),
      m_copyPage(new QWidget()),
      m_copyTitle(new QLabel()),
      m_replaced(new QLabel()),
      m_copyConfirm(pageButton(QStringLiteral("Copy"), QStringLiteral("copyConfirm")))
{
    // The order matters: index 0 is heating and 1 is water, the same numbers as the button ids in
    // m_choice, which choose() receives.
    m_services.append({ heat, heat->programme() });
    m_services.append({ water, water->programme() });

    auto *overview = new QWidget();
    auto *top = new QHBoxLayout();
    const QString names[] = { QStringLiteral("Heating"), QStringLiteral("Hot Water") };
    for (int index = 0; index < 2; ++index) {
        QPushButton *button
            = pageButton(names[index], index == 0 ? QStringLiteral("heating") : QStringLiteral("water"));
        button->setCheckable(true);
        button->setProperty(touchScreen::checkedColour, chosenColour);
        m_choice->addButton(button, index);
        top->addWidget(button);
    }
    // Checking a button in code does not emit idClicked, so choose() is not run; m_current already
    // starts at 0.
    m_choice->button(0)->setChecked(true);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    top->addWidget(m_status, 1);
    top->addWidget(m_save);
    top->addWidget(m_undo);

    auto *dayRow = new QHBoxLayout();
    dayRow->setSpacing(2);
    for (int weekday = 1; weekday <= 7; ++weekday) {
        QPushButton *button = toggle(
            QLatin1String(shortNames[weekday - 1]), QStringLiteral("day") + QLatin1String(shortNames[weekday - 1]));
        m_dayChoice->addButton(button, weekday);
        dayRow->addWidget(button);
    }
    QPushButton *weekButton = toggle(QStringLiteral("Week"), QStringLiteral("dayWeek"));
    // The ids are the values of m_day: 0 for the week, 1 to 7 for Monday to Sunday. showDay() can
    // therefore take them straight from the signal.
    m_dayChoice->addButton(weekButton, 0);
    dayRow->addWidget(weekButton);
    weekButton->setChecked(true);
    dayRow->addStretch();
    dayRow->addWidget(m_copy);

    m_week->setObjectName(QStringLiteral("week"));
    m_list->setObjectName(QStringLiteral("periods"));
    // Three whole rows, none cut at the panel's edge; the others are reached by dragging the list.
    m_list->setFixedHeight(visibleRows * touchScreen::roomySize + 2 * m_list->frameWidth());
    m_list->setUniformItemSizes(true);
    // Dragged with a finger: the scroll bar is too narrow to hit.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    // Its width goes to the lines' text instead.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *bottom = new QHBoxLayout();
    bottom->addWidget(m_list, 1);
    auto *buttons = new QVBoxLayout();
    QPushButton *addButton = pageButton(QStringLiteral("Add"), QStringLiteral("add"));
    auto *modify = new QHBoxLayout();
    modify->addWidget(m_change);
    modify->addWidget(m_delete);
    buttons->addWidget(addButton);
    buttons->addLayout(modify);
    buttons->addStretch();
    bottom->addLayout(buttons);

    auto *overviewLayout = new QVBoxLayout(overview);
    overviewLayout->setContentsMargins(0, 0, 0, 0);
    overviewLayout->addLayout(top);
    overviewLayout->addLayout(dayRow);
    overviewLayout->addWidget(m_week, 1);
    overviewLayout->addLayout(bottom);

    auto *copyLayout = new QVBoxLayout(m_copyPage);
    m_copyTitle->setObjectName(QStringLiteral("copyTitle"));
    copyLayout->addWidget(m_copyTitle);
    auto *targets = new QHBoxLayout();
    for (int weekday = 1; weekday <= 7; ++weekday) {
        QPushButton *target = toggle(
            QLatin1String(shortNames[weekday - 1]), QStringLiteral("copy") + QLatin1String(shortNames[weekday - 1]));
        m_copyTargets.append(target);
        targets->addWidget(target);
        // The toggled signal also comes when openCopy() unchecks a target in code, so the list of
        // what is replaced follows the buttons in both cases.
        connect(target, &QPushButton::toggled, this, &schedulePage::showReplaced);
    }
    targets->addStretch();
    copyLayout->addLayout(targets);
    m_replaced->setObjectName(QStringLiteral("copyReplaced"));
    m_replaced->setWordWrap(true);
    m_replaced->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    copyLayout->addWidget(m_replaced, 1);
    auto *copyActions = new QHBoxLayout();
    QPushButton *copyCancel = pageButton(QStringLiteral("Cancel"), QStringLiteral("copyCancel"));
    copyActions->addWidget(m_copyConfirm);
    copyActions->addWidget(copyCancel);
    copyActions->addStretch();
    copyLayout->addLayout(copyActions);

    // Added in the order of the pages enum.
    m_stack->addWidget(overview);
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_copyPage);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(m_stack);

    connect(m_choice, &QButtonGroup::idClicked, this, &schedulePage::choose);
    connect(m_dayChoice, &QButtonGroup::idClicked, this, &schedulePage::showDay);
    connect(m_week, &weekView::dayTapped, this, &schedulePage::showDay);
    // Runs for changes made in code as well as for taps, including those that refresh() causes
    // while it rebuilds the list.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_week->setSelected(selectedPeriod());
        m_change->setEnabled(row >= 0);
        m_delete->setEnabled(row >= 0);
    });
    connect(addButton, &QPushButton::clicked, this, &schedulePage::add);
    connect(m_change, &QPushButton::clicked, this, &schedulePage::change);
    connect(m_delete, &QPushButton::clicked, this, &schedulePage::remove);
    connect(m_save, &QPushButton::clicked, this, &schedulePage::save);
    connect(m_undo, &QPushButton::clicked, this, &schedulePage::undo);
    connect(m_copy, &QPushButton::clicked, this, &schedulePage::openCopy);
    connect(m_copyConfirm, &QPushButton::clicked, this, &schedulePage::copy);
    connect(copyCancel, &QPushButton::clicked, this, [this]() { m_stack->setCurrentIndex(overviewPage); });
    connect(m_editor, &periodEditor::accepted, this, &schedulePage::editorAccepted);
    connect(m_editor, &periodEditor::cancelled, this, [this]() { m_stack->setCurrentIndex(overviewPage); });
    for (int index = 0; index < m_services.size(); ++index) {
        timer *source = m_services.at(index).source;
        // The index is captured, as the handlers must know which service spoke even when the other
        // one is on show.
        connect(source, &timer::programmeChanged, this, [this, index]() { programmeChanged(index); });
        connect(source, &timer::programmeSaved, this,
            [this, index](bool saved, const QString &error) { programmeSaved(index, saved, error); });
    }
    // The mark at now moves on while the tab is shown.
    auto *minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, [this]() {
        if (isVisible())
            refresh();
    });
    minute->start(60 * 1000);
    refresh();
}

// Each service keeps its own edited copy and unsaved flag, so switching between them loses no
// edits. Just the notice goes, as it was about the service left.
void schedulePage::choose(int index)
{
    m_current = index;
    m_status->clear();
    refresh();
}

// The week view and the editor are told separately; the list has its times written into its text,
// so refresh() has to build it again.
void schedulePage::setClockStyle(clockStyle style)
{
    m_style = style;
    m_week->setClockStyle(style);
    m_editor->setClockStyle(style);
    refresh();
}

// Also reached by a tap in the week view, hence the button is checked here. The row is dropped
// before the redraw because the same row number would mean another period in the new view.
void schedulePage::showDay(int weekday)
{
    m_day = qBound(0, weekday, 7);
    m_dayChoice->button(m_day)->setChecked(true);
    m_list->setCurrentRow(-1);
    refresh();
}

// The range check matters while refresh() is at work: the list can report a row change at a moment
// when m_rows does not match it.
int schedulePage::selectedPeriod() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : -1;
}

// Redraws the whole overview from the current service, keeping the selection by row number. It
// leaves m_status alone, so callers decide whether a notice stays.
void schedulePage::refresh()
{
    const service &s = m_services.at(m_current);
    const QDateTime now = m_clock();
    m_week->setProgramme(s.edited);
    m_week->setDay(m_day);
    m_week->setNow(now.date().dayOfWeek(), now.time().hour() * 60 + now.time().minute());
    // A day's bar is one row: the list below gets the height.
    m_week->setMaximumHeight(m_day == 0 ? QWIDGETSIZE_MAX : 3 * touchScreen::roomySize / 2);
    // Read before clear(), which takes the current row away.
    const int row = m_list->currentRow();
    m_list->clear();
    m_rows = m_day == 0 ? QList<int>() : dayEdits::periodsOn(s.edited, m_day);
    if (m_day == 0) {
        for (int i = 0; i < s.edited.size(); ++i)
            m_rows.append(i);
    }
    // Rows are made in the order of m_rows, which is what lets selectedPeriod() turn a row back
    // into a programme index.
    for (int index : qAsConst(m_rows)) {
        const timePeriod &p = s.edited.at(index);
        auto *item = new QListWidgetItem(m_day == 0 ? summary(p, m_style) : daySummary(p, m_day, m_style), m_list);
        item->setSizeHint(QSize(0, touchScreen::roomySize));
    }
    // Keeps the row where it can and falls back to the last: row 4 of a list now three long
    // becomes 2. No selection stays -1, and an empty list gives -1 too.
    m_list->setCurrentRow(qMin(row, m_list->count() - 1));
    // Set here as well as in the row handler, which is not called when the row was -1 and still
    // is.
    m_change->setEnabled(m_list->currentRow() >= 0);
    m_delete->setEnabled(m_list->currentRow() >= 0);
    // A copy needs one day as its source, which the week view does not give.
    m_copy->setVisible(m_day != 0);
    m_save->setEnabled(s.unsaved);
    m_undo->setEnabled(s.unsaved);
}

// The common end of every edit. The parameter selected is a programme index, not a row.
void schedulePage::edited(const QList<timePeriod> &programme, int selected)
{
    service &s = m_services[m_current];
    s.edited = programme;
    s.unsaved = true;
    m_status->clear();
    m_stack->setCurrentIndex(overviewPage);
    refresh();
    // Looked up after refresh() has rebuilt m_rows. An index that is not listed, such as the -1
    // passed after a delete or a copy, gives -1 and so selects nothing.
    m_list->setCurrentRow(m_rows.indexOf(selected));
}

// Offers 6:00 to 7:00. In a day's view the period is given that day's bit and the toggles are
// hidden; in the week's view the days come from the timePeriod default and can be changed.
void schedulePage::add()
{
    m_editing = -1;
    timePeriod fresh;
    fresh.startHour = 6;
    fresh.duration = 60;
    if (m_day != 0)
        fresh.day = dayEdits::bitOf(m_day);
    m_editor->setPeriod(fresh);
    m_editor->setDaysShown(m_day == 0);
    m_stack->setCurrentIndex(editorPage);
}

// m_editing remembers the programme index until editorAccepted() uses it, since the editor itself
// knows nothing of the programme.
void schedulePage::change()
{
    m_editing = selectedPeriod();
    if (m_editing < 0)
        return;
    m_editor->setPeriod(m_services.at(m_current).edited.at(m_editing));
    m_editor->setDaysShown(m_day == 0);
    m_stack->setCurrentIndex(editorPage);
}

// In the week's view the period goes with all its days. In a day's view dayEdits works out the
// result for that day, as the period may be shared with others.
void schedulePage::remove()
{
    const int index = selectedPeriod();
    if (index < 0)
        return;
    QList<timePeriod> programme = m_services.at(m_current).edited;
    if (m_day == 0)
        programme.removeAt(index);
    else
        programme = dayEdits::remove(programme, index, m_day);
    edited(programme, -1);
}

// Builds the new programme in a copy, along one of four ways: week or day, new or changed. The
// copy becomes the edited programme only once the overlap check has passed, so a refusal leaves
// everything as it was.
void schedulePage::editorAccepted(const timePeriod &period)
{
    QList<timePeriod> programme = m_services.at(m_current).edited;
    int index = m_editing;
    if (m_day == 0 && m_editing < 0) {
        programme.append(period);
        index = programme.size() - 1;
    } else if (m_day == 0) {
        programme[m_editing] = period;
    } else if (m_editing < 0) {
        programme = dayEdits::add(programme, m_day, period);
        index = programme.size() - 1;
    } else {
        // A longer list is the sign of a split. If period 2 of four is shared and is changed for
        // one day, the list grows to five and the changed one is at 3, which is the index to check
        // and select.
        const int before = programme.size();
        programme = dayEdits::change(programme, m_editing, m_day, period);
        // A shared period was split: this day's own follows it.
        if (programme.size() > before)
            ++index;
    }
    // Checked on the finished programme, as splitting can move indexes. On a refusal the stack is
    // not switched, so the editor stays open with its values and the reason.
    const QString overlap = dayEdits::overlapOf(programme, index, m_style);
    if (!overlap.isEmpty()) {
        m_editor->refuse(overlap);
        return;
    }
    edited(programme, index);
}

void schedulePage::openCopy()
{
    // Week is 0 and would index longNames at -1 below.
    if (m_day == 0)
        return;
    m_copyTitle->setText(QStringLiteral("Copy %1 to:").arg(QLatin1String(longNames[m_day - 1])));
    for (int weekday = 1; weekday <= 7; ++weekday) {
        QPushButton *target = m_copyTargets.at(weekday - 1);
        // Choices from the last time are cleared, and the source day cannot be its own target.
        target->setChecked(false);
        target->setEnabled(weekday != m_day);
    }
    // Called directly because no toggled signal comes if no target was checked before.
    showReplaced();
    m_stack->setCurrentIndex(copyPage);
}

// Turns the checked targets into a day mask and lists what a copy would overwrite, so the user
// sees it before confirming. Tuesday and Thursday give 2 | 8 = 10.
void schedulePage::showReplaced()
{
    quint8 targets = 0;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        if (m_copyTargets.at(weekday - 1)->isChecked())
            targets = quint8(targets | dayEdits::bitOf(weekday));
    }
    m_copyConfirm->setEnabled(targets != 0);
    // The mask is kept on the button for copy() to read, so what is copied to is what was listed.
    // With no target the button is disabled and copy() cannot be clicked.
    m_copyConfirm->setProperty("targets", int(targets));
    if (targets == 0) {
        m_replaced->setText(QStringLiteral("Choose the days to copy to."));
        return;
    }
    m_replaced->setText(QStringLiteral("This replaces:\n")
        + dayEdits::replacedBy(m_services.at(m_current).edited, m_day, targets, m_style).join(QLatin1Char('\n')));
}

void schedulePage::copy()
{
    const quint8 targets = quint8(m_copyConfirm->property("targets").toInt());
    edited(dayEdits::copyDay(m_services.at(m_current).edited, m_day, targets), -1);
}

// Sends the current service's programme to its timer and returns at once; the outcome arrives in
// programmeSaved(). The edits stay marked unsaved until then.
void schedulePage::save()
{
    service &s = m_services[m_current];
    // Must be set before the request goes out: programmeSaved() ignores an answer when this is
    // false, and programmeChanged() uses it to leave the page's own save alone.
    s.saving = true;
    // Nothing changes under the save; the timer's answer opens the page again.
    m_stack->setEnabled(false);
    say(QStringLiteral("Saving..."));
    timer *source = s.source;
    // The queued call runs later from the event loop of the timer's thread, so it carries its own
    // copy of the list and does not reach back into the page.
    const QList<timePeriod> programme = s.edited;
    QMetaObject::invokeMethod(
        source, [source, programme]() { source->saveProgramme(programme); }, Qt::QueuedConnection);
}

// Answers to saves this page did not ask for are dropped. After a failure the edits and the
// unsaved flag stay, so Save can be tried again.
void schedulePage::programmeSaved(int index, bool saved, const QString &error)
{
    service &s = m_services[index];
    if (!s.saving)
        return;
    s.saving = false;
    m_stack->setEnabled(true);
    if (saved) {
        // Read back from the timer, so the page shows the programme as the timer now has it.
        s.edited = s.source->programme();
        s.unsaved = false;
    }
    // The other service's state is settled by now; the redraw and the notice are for the one on
    // show.
    if (index != m_current)
        return;
    refresh();
    say(saved ? QStringLiteral("Saved; running now.") : QStringLiteral("Not saved: ") + error);
}

// Goes back to the timer's current programme, which is also how a change made elsewhere is taken
// over in place of the user's edits.
void schedulePage::undo()
{
    service &s = m_services[m_current];
    s.edited = s.source->programme();
    s.unsaved = false;
    refresh();
    m_status->clear();
}

// A file changed on disk replaces what is shown, unless the householder is
// part way through changes of their own: those are kept, and said so.
void schedulePage::programmeChanged(int index)
{
    service &s = m_services[index];
    if (s.saving)
        return; // our own save: its answer follows
    if (!s.unsaved)
        s.edited = s.source->programme();
    // The copy of a service not on show is already up to date, and choose() will draw it when it
    // is picked.
    if (index != m_current)
        return;
    refresh();
    if (s.unsaved)
        say(QStringLiteral("The programme was changed elsewhere; Save replaces it, Undo shows it."));
}

void schedulePage::say(const QString &text)
{
    m_status->setText(text);
}

// The question waits for the event loop, so that a tab switch in progress is finished and
// isVisible() then tells whether the page was really left.
void schedulePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with the window (the program stopping) is no leaving of the tab.
    if (window()->isVisible())
        QTimer::singleShot(0, this, &schedulePage::askBeforeLeaving);
}

// Looks for unsaved edits in both services, passing over one whose save is under way. The index
// found serves just as a yes or no.
void schedulePage::askBeforeLeaving()
{
    int unsaved = -1;
    for (int index = 0; index < m_services.size(); ++index) {
        if (m_services.at(index).unsaved && !m_services.at(index).saving)
            unsaved = index;
    }
    // Nothing is asked if the page is back in view by now or the prompt is already open.
    if (unsaved < 0 || isVisible() || (m_leavePrompt && m_leavePrompt->isVisible()))
        return;
    // Built on first need and reused, so the buttons are connected once. The window is its parent,
    // as the page itself is hidden when it opens.
    if (!m_leavePrompt) {
        m_leavePrompt = new QMessageBox(QMessageBox::Question, QStringLiteral("Schedule"),
            QStringLiteral("The schedule has changes that are not saved."), QMessageBox::NoButton, window());
        m_leavePrompt->setObjectName(QStringLiteral("leavePrompt"));
        QPushButton *saveButton = m_leavePrompt->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
        QPushButton *discard = m_leavePrompt->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        QPushButton *stay = m_leavePrompt->addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
        saveButton->setObjectName(QStringLiteral("leaveSave"));
        discard->setObjectName(QStringLiteral("leaveDiscard"));
        stay->setObjectName(QStringLiteral("leaveStay"));
        for (QPushButton *b : { saveButton, discard, stay })
            b->setMinimumSize(2 * touchScreen::roomySize, touchScreen::roomySize);
        // Makes Enter keep the changes and return to the tab, the choice that loses nothing.
        m_leavePrompt->setDefaultButton(stay);
        connect(m_leavePrompt, &QMessageBox::buttonClicked, this, [this, saveButton, discard](QAbstractButton *b) {
            if (b == saveButton || b == discard) {
                for (int index = 0; index < m_services.size(); ++index) {
                    if (!m_services.at(index).unsaved)
                        continue;
                    // save() and undo() work on m_current, so it is moved to each unsaved service
                    // in turn, with its button checked to match.
                    m_current = index;
                    m_choice->button(index)->setChecked(true);
                    if (b == saveButton)
                        save();
                    else
                        undo();
                }
                return;
            }
            // Stay: back to the tab, the changes as they were.
            for (QWidget *w = this; w && w->parentWidget(); w = w->parentWidget()) {
                // QTabWidget holds its pages in an inner stack, so the tab widget is not the
                // page's direct parent. For each widget from this one upwards, the ancestors are
                // searched for a tab widget that knows it as a page; the first match is switched
                // to and the search ends.
                for (QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
                    auto *tabs = qobject_cast<QTabWidget *>(up);
                    if (tabs && tabs->indexOf(w) >= 0) {
                        tabs->setCurrentWidget(w);
                        return;
                    }
                }
            }
        });
    }
    // open() returns without waiting; the answer comes through buttonClicked.
    m_leavePrompt->open();
}
