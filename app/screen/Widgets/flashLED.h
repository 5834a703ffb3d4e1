#ifndef FLASHLED_H
#define FLASHLED_H

#include <QColor>
#include <QWidget>

#include <cstdint>

class QTimer;

// A round indicator lamp behind glass: two bezel rings, a coloured body and a
// highlight. Lit or dark; with a non-zero duration each on() lights it for that
// long and it then goes out by itself.
class flashLED : public QWidget
{
    Q_OBJECT
public:
    flashLED(int diameter, QColor on, QColor off, uint16_t duration, QWidget *parent = nullptr);

    bool isLit() const { return state; }
    QColor colour() const { return currCol; }

public Q_SLOTS:
    void set(bool ledOn);
    void on();
    void off();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void light(bool lit);

    QColor m_on;
    QColor m_off;
    bool state;
    QColor currCol;
    // Runs for the flash duration after each on(); 0 means no flash, the lamp stays lit.
    QTimer *m_flashTimer;
};

#endif
