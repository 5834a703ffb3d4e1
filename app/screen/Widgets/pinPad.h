#ifndef PINPAD_H
#define PINPAD_H

#include <QByteArray>
#include <QWidget>

class QLabel;
class QPushButton;

// A keypad for the installer's PIN: ten digits, Clear and Enter, each a
// fingertip large, and a row of dots for what has been typed (never the digits).
class pinPad : public QWidget
{
    Q_OBJECT
public:
    explicit pinPad(QWidget *parent = nullptr);

    // A line under the keys ("Wrong PIN", "Try again in 30 s").
    void setMessage(const QString &text);
    // Keys taken or refused, while a PIN is checked or the pad must wait.
    void setKeysEnabled(bool on);
    // Forgets what was typed.
    void clear();

Q_SIGNALS:
    void entered(const QByteArray &pin);

private:
    void press(char digit);
    void showTyped();

    QByteArray m_typed;
    QLabel *m_shown;
    QLabel *m_message;
    QList<QPushButton *> m_keys;
};

#endif
