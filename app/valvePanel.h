#ifndef VALVEPANEL_H
#define VALVEPANEL_H

#include <QWidget>

#include <atomic>

class QComboBox;
class QLabel;

// The valve's service panel: a selector for the manual test and a label for the
// current drawn. It lives on the user-interface thread; the valve's worker
// thread reads only the two atomics and sets the label through a queued call.
class valvePanel : public QWidget
{
    Q_OBJECT
public:
    explicit valvePanel(QWidget *parent = nullptr);

    // Whether the panel and everything containing it is on screen.
    bool onScreen() const { return m_visible.load(); }
    // The item data of the selected entry: 1 heating, 2 hot water, 3 both.
    int selection() const { return m_selection.load(); }

    QComboBox *outputSelect;
    QLabel *status;

public Q_SLOTS:
    void setStatus(const QString &text);

Q_SIGNALS:
    // A touch on the panel, a new choice, or the panel coming on screen.
    void touched();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::atomic<bool> m_visible;
    std::atomic<int> m_selection;
};

#endif
