#ifndef SCHEDULEPAGE_H
#define SCHEDULEPAGE_H

#include <QList>
#include <QWidget>

#include "timePeriod.h"

class periodEditor;
class timer;
class weekView;
class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

// The Schedule tab: the heating or hot-water week drawn and listed; periods are
// added, changed and deleted here and saved as the timer's control file, which
// the timer runs at once. Nothing is written until Save.
class schedulePage : public QWidget
{
    Q_OBJECT
public:
    schedulePage(timer *heat, timer *water, QWidget *parent = nullptr);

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

    QList<service> m_services;
    int m_current = 0;
    int m_editing = -1; // the period the editor changes; -1 while adding
    QStackedWidget *m_stack;
    QButtonGroup *m_choice;
    QLabel *m_status;
    weekView *m_week;
    QListWidget *m_list;
    QPushButton *m_save;
    QPushButton *m_undo;
    QPushButton *m_change;
    QPushButton *m_delete;
    periodEditor *m_editor;
};

#endif
