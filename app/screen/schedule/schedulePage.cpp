#include "schedulePage.h"

#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QScroller>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariant>

#include "controlFileWriter.h"
#include "periodEditor.h"
#include "timer.h"
#include "touchScreen.h"
#include "weekView.h"

namespace
{

QString days(quint8 mask)
{
    static const char *const names[] = { "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" };
    if (mask == timePeriod::everyDay)
        return QStringLiteral("Every day");
    if (mask == 31)
        return QStringLiteral("Weekdays");
    if (mask == 96)
        return QStringLiteral("Weekend");
    QStringList chosen;
    for (int bit = 0; bit < 7; ++bit) {
        if (mask & (1u << bit))
            chosen.append(QLatin1String(names[bit]));
    }
    return chosen.isEmpty() ? QStringLiteral("No day") : chosen.join(QLatin1Char(' '));
}

// One line of the list: "Weekdays  6:30am - 8:00am  Morning".
QString summary(const timePeriod &p)
{
    const QString when = p.startOfDay() < p.endWithinDay()
        ? timePeriod::clockText(p.startOfDay()) + QStringLiteral(" - ") + timePeriod::clockText(p.endWithinDay())
        : QStringLiteral("never on");
    return days(p.day) + QStringLiteral("  ") + when + QStringLiteral("  ") + p.title;
}

} // namespace

schedulePage::schedulePage(timer *heat, timer *water, QWidget *parent)
    : QWidget(parent),
      m_stack(new QStackedWidget()),
      m_choice(new QButtonGroup(this)),
      m_status(new QLabel()),
      m_week(new weekView()),
      m_list(new QListWidget()),
      m_save(touchScreen::button(QStringLiteral("Save"), QStringLiteral("save"))),
      m_undo(touchScreen::button(QStringLiteral("Undo"), QStringLiteral("undo"))),
      m_change(touchScreen::button(QStringLiteral("Change"), QStringLiteral("change"))),
      m_delete(touchScreen::button(QStringLiteral("Delete"), QStringLiteral("delete"))),
      m_editor(new periodEditor())
{
    m_services.append({ heat, heat->programme() });
    m_services.append({ water, water->programme() });

    auto *overview = new QWidget();
    auto *top = new QHBoxLayout();
    const QString names[] = { QStringLiteral("Heating"), QStringLiteral("Hot Water") };
    for (int index = 0; index < 2; ++index) {
        QPushButton *button
            = touchScreen::button(names[index], index == 0 ? QStringLiteral("heating") : QStringLiteral("water"));
        button->setCheckable(true);
        button->setProperty(touchScreen::checkedColour, QColor(40, 110, 255));
        m_choice->addButton(button, index);
        top->addWidget(button);
    }
    m_choice->button(0)->setChecked(true);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    top->addWidget(m_status, 1);
    top->addWidget(m_save);
    top->addWidget(m_undo);

    m_week->setObjectName(QStringLiteral("week"));
    m_list->setObjectName(QStringLiteral("periods"));
    // Two rows and a bit, so a third row shows that the list scrolls.
    m_list->setFixedHeight(2 * touchScreen::minimumHeight + touchScreen::minimumHeight / 2);
    m_list->setUniformItemSizes(true);
    // Dragged with a finger: the scroll bar is too narrow to hit.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    // Its width goes to the lines' text instead.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *bottom = new QHBoxLayout();
    bottom->addWidget(m_list, 1);
    auto *buttons = new QVBoxLayout();
    QPushButton *addButton = touchScreen::button(QStringLiteral("Add"), QStringLiteral("add"));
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
    overviewLayout->addWidget(m_week, 1);
    overviewLayout->addLayout(bottom);

    m_stack->addWidget(overview);
    m_stack->addWidget(m_editor);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(m_stack);

    connect(m_choice, &QButtonGroup::idClicked, this, &schedulePage::choose);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_week->setSelected(row);
        m_change->setEnabled(row >= 0);
        m_delete->setEnabled(row >= 0);
    });
    connect(addButton, &QPushButton::clicked, this, &schedulePage::add);
    connect(m_change, &QPushButton::clicked, this, &schedulePage::change);
    connect(m_delete, &QPushButton::clicked, this, &schedulePage::remove);
    connect(m_save, &QPushButton::clicked, this, &schedulePage::save);
    connect(m_undo, &QPushButton::clicked, this, &schedulePage::undo);
    connect(m_editor, &periodEditor::accepted, this, &schedulePage::editorAccepted);
    connect(m_editor, &periodEditor::cancelled, this, [this]() { m_stack->setCurrentIndex(0); });
    for (int index = 0; index < m_services.size(); ++index) {
        timer *source = m_services.at(index).source;
        connect(source, &timer::programmeChanged, this, [this, index]() { programmeChanged(index); });
        connect(source, &timer::programmeSaved, this,
            [this, index](bool saved, const QString &error) { programmeSaved(index, saved, error); });
    }
    refresh();
}

void schedulePage::choose(int index)
{
    m_current = index;
    m_status->clear();
    refresh();
}

void schedulePage::refresh()
{
    const service &s = m_services.at(m_current);
    m_week->setProgramme(s.edited);
    const int row = m_list->currentRow();
    m_list->clear();
    for (const timePeriod &p : s.edited) {
        auto *item = new QListWidgetItem(summary(p), m_list);
        item->setSizeHint(QSize(0, touchScreen::minimumHeight));
    }
    m_list->setCurrentRow(qMin(row, m_list->count() - 1));
    m_change->setEnabled(m_list->currentRow() >= 0);
    m_delete->setEnabled(m_list->currentRow() >= 0);
    m_save->setEnabled(s.unsaved);
    m_undo->setEnabled(s.unsaved);
}

void schedulePage::add()
{
    m_editing = -1;
    timePeriod fresh;
    fresh.startHour = 6;
    fresh.duration = 60;
    m_editor->setPeriod(fresh);
    m_stack->setCurrentIndex(1);
}

void schedulePage::change()
{
    m_editing = m_list->currentRow();
    m_editor->setPeriod(m_services.at(m_current).edited.at(m_editing));
    m_stack->setCurrentIndex(1);
}

void schedulePage::remove()
{
    service &s = m_services[m_current];
    s.edited.removeAt(m_list->currentRow());
    s.unsaved = true;
    refresh();
}

void schedulePage::editorAccepted(const timePeriod &period)
{
    service &s = m_services[m_current];
    if (m_editing < 0)
        s.edited.append(period);
    else
        s.edited[m_editing] = period;
    s.unsaved = true;
    m_stack->setCurrentIndex(0);
    refresh();
    m_list->setCurrentRow(m_editing < 0 ? s.edited.size() - 1 : m_editing);
}

void schedulePage::save()
{
    service &s = m_services[m_current];
    s.saving = true;
    // Nothing changes under the save; the timer's answer opens the page again.
    m_stack->setEnabled(false);
    say(QStringLiteral("Saving..."));
    timer *source = s.source;
    const QList<timePeriod> programme = s.edited;
    QMetaObject::invokeMethod(
        source, [source, programme]() { source->saveProgramme(programme); }, Qt::QueuedConnection);
}

void schedulePage::programmeSaved(int index, bool saved, const QString &error)
{
    service &s = m_services[index];
    if (!s.saving)
        return;
    s.saving = false;
    m_stack->setEnabled(true);
    if (saved) {
        s.edited = s.source->programme();
        s.unsaved = false;
    }
    if (index != m_current)
        return;
    refresh();
    say(saved ? QStringLiteral("Saved; running now.") : QStringLiteral("Not saved: ") + error);
}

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
