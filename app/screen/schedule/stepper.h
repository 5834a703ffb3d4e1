#ifndef STEPPER_H
#define STEPPER_H

#include <QWidget>

class QLabel;
class QPushButton;

// A number set with a finger: [-] value [+], held down to run. Values move in
// `step`s and land on multiples of it, so 6:33 steps to 6:35 and back to 6:30.
class stepper : public QWidget
{
    Q_OBJECT
public:
    stepper(int minimum, int maximum, int step, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    void setMaximum(int maximum);

Q_SIGNALS:
    void valueChanged(int value);

private:
    void stepBy(int direction);

    int m_minimum;
    int m_maximum;
    int m_step;
    int m_value;
    QPushButton *m_down;
    QLabel *m_shown;
    QPushButton *m_up;
};

#endif
