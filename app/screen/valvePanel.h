#ifndef VALVEPANEL_H
#define VALVEPANEL_H

#include <QWidget>

class QComboBox;
class QLabel;
class valve;

// The valve's service panel: a selector for the manual test and a label for the
// current drawn. It lives on the user-interface thread; it hands the valve its
// visibility and choice (atomics on the valve's side) and takes the status line
// back through a queued signal.
class valvePanel : public QWidget
{
    Q_OBJECT
public:
    explicit valvePanel(QWidget *parent = nullptr);

    // A panel for `v`, connected and set as its control.
    static valvePanel *attach(valve *v);

    // Whether the panel and everything containing it is on screen.
    bool onScreen() const { return isVisible(); }

    QComboBox *outputSelect;
    QLabel *status;

public Q_SLOTS:
    void setStatus(const QString &text);

Q_SIGNALS:
    // A touch on the panel, a new choice, or the panel coming on screen.
    void touched();
    void onScreenChanged(bool onScreen);
    // The item data of the selected entry: 1 heating, 2 hot water, 3 both.
    void choiceChanged(int choice);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif
