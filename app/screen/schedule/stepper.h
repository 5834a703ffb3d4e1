#ifndef STEPPER_H
#define STEPPER_H

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A number set with a finger: [-] value [+], held down to run. Values move in
// `step`s and land on multiples of it, so 6:33 steps to 6:35 and back to 6:30.
// A wrapping stepper goes on past either end at the other and says so, so a
// minute stepper carries into its hour: 55 steps up to 00 and the hour on.
class stepper : public QWidget
{
    Q_OBJECT
public:
    stepper(int minimum, int maximum, int step, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    void setMaximum(int maximum);
    void setWrapping(bool wrap) { m_wrap = wrap; }
    // How a value reads ("06" by default; "6" for a 12-hour clock's hour).
    void setTextOf(std::function<QString(int)> textOf);

public Q_SLOTS:
    // One step up (1) or down (-1).
    void stepBy(int direction);

Q_SIGNALS:
    void valueChanged(int value);
    // It wrapped past its top (1) or its bottom (-1).
    void carried(int direction);

private:
    int m_minimum;
    int m_maximum;
    int m_step;
    int m_value;
    bool m_wrap = false;
    std::function<QString(int)> m_textOf;
    QPushButton *m_down;
    QLabel *m_shown;
    QPushButton *m_up;
};

#endif
