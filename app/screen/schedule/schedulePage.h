#ifndef SCHEDULEPAGE_H
#define SCHEDULEPAGE_H

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

#include "timePeriod.h"

class periodEditor;
class timer;
class weekView;
class QButtonGroup;
class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;
class QStackedWidget;

// The Schedule tab: the heating or hot-water programme shown for the week or
// for one day (its periods listed and on a 24-hour bar with a mark at now).
// Periods are added, changed and deleted for the day shown, or for the days
// they name in the week; a day's periods can be copied to other days; an edit
// that would overlap another period is refused. Everything is saved as the
// timer's control file, which the timer runs at once; nothing is written until
// Save, and leaving the tab with changes unsaved asks first.
class schedulePage : public QWidget
{
    Q_OBJECT
public:
    using clockFunction = std::function<QDateTime()>;

    // `clock` gives the time of the mark at now; by default the heating timer's.
    schedulePage(timer *heat, timer *water, QWidget *parent = nullptr, clockFunction clock = nullptr);

    // 0 for the week, 1 (Monday) to 7 for that day.
    int day() const { return m_day; }
    void showDay(int weekday);
    // The times of the scale, the lists and the editor: 12-hour by default.
    void setClockStyle(clockStyle style);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // One programme as it is being edited.
    struct service {
        timer *source;
        QList<timePeriod> edited;
        bool unsaved = false;
        bool saving = false;
    };

    void choose(int index);
    void refresh();
    void add();
    void change();
    void remove();
    void save();
    void undo();
    void editorAccepted(const timePeriod &period);
    void programmeChanged(int index);
    void programmeSaved(int index, bool saved, const QString &error);
    void say(const QString &text);
    // An edit made: unsaved, and the last notice no longer holds.
    void edited(const QList<timePeriod> &programme, int selected);
    // The programme index of the list's current row; -1 for none.
    int selectedPeriod() const;
    void openCopy();
    void showReplaced();
    void copy();
    // After the tab was left: Save, Discard or Stay when changes are unsaved.
    void askBeforeLeaving();

    QList<service> m_services;
    clockFunction m_clock;
    clockStyle m_style = clockStyle::twelveHour;
    int m_current = 0;
    int m_day = 0;
    int m_editing = -1; // the period the editor changes; -1 while adding
    // The programme index of each row of the list.
    QList<int> m_rows;
    QStackedWidget *m_stack;
    QButtonGroup *m_choice;
    QButtonGroup *m_dayChoice;
    QLabel *m_status;
    weekView *m_week;
    QListWidget *m_list;
    QPushButton *m_save;
    QPushButton *m_undo;
    QPushButton *m_change;
    QPushButton *m_delete;
    QPushButton *m_copy;
    periodEditor *m_editor;
    QWidget *m_copyPage;
    QLabel *m_copyTitle;
    QList<QPushButton *> m_copyTargets;
    QLabel *m_replaced;
    QPushButton *m_copyConfirm;
    QMessageBox *m_leavePrompt = nullptr;
};

#endif
