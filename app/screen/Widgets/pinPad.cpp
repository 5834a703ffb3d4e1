/*
 * Builds the keypad, collects digits in m_typed and hands them over on Enter. Digit keys go
 * through press, Clear and Enter through clear, and both end in showTyped, so the row of dots
 * follows the buffer's length. Checking the PIN is left to whoever receives entered, who can
 * answer with setMessage and setKeysEnabled.
 */
#include "pinPad.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "touchScreen.h"

namespace
{

const int longestTyped = 12;
const int keyWidth = 72;

} // namespace

pinPad::pinPad(QWidget *parent) : QWidget(parent), m_shown(new QLabel()), m_message(new QLabel())
{
    setObjectName(QStringLiteral("pinPad"));
    auto *caption = new QLabel(QStringLiteral("Installer PIN"));
    caption->setAlignment(Qt::AlignCenter);
    m_shown->setObjectName(QStringLiteral("pinShown"));
    m_shown->setAlignment(Qt::AlignCenter);
    m_shown->setMinimumHeight(28);
    m_message->setObjectName(QStringLiteral("pinMessage"));
    m_message->setAlignment(Qt::AlignCenter);

    auto *grid = new QGridLayout();
    grid->setSpacing(4);
    const auto key = [this](const QString &text, const QString &name) {
        QPushButton *b = touchScreen::button(text, name);
        b->setMinimumSize(keyWidth, touchScreen::roomySize);
        b->setFocusPolicy(Qt::NoFocus);
        // Kept so that setKeysEnabled reaches Clear and Enter as well as the digits.
        m_keys.append(b);
        return b;
    };
    // The telephone's order, 1 at the top left.
    for (int digit = 1; digit <= 9; ++digit) {
        QPushButton *b = key(QString::number(digit), QStringLiteral("pinKey%1").arg(digit));
        connect(b, &QPushButton::clicked, this, [this, digit]() { press(char('0' + digit)); });
        // Digit 6 gives row 5 / 3 = 1 and column 5 % 3 = 2, the right end of the second row.
        grid->addWidget(b, (digit - 1) / 3, (digit - 1) % 3);
    }
    QPushButton *clearKey = key(QStringLiteral("Clear"), QStringLiteral("pinClear"));
    connect(clearKey, &QPushButton::clicked, this, &pinPad::clear);
    grid->addWidget(clearKey, 3, 0);
    QPushButton *zero = key(QStringLiteral("0"), QStringLiteral("pinKey0"));
    connect(zero, &QPushButton::clicked, this, [this]() { press('0'); });
    grid->addWidget(zero, 3, 1);
    QPushButton *enter = key(QStringLiteral("Enter"), QStringLiteral("pinEnter"));
    connect(enter, &QPushButton::clicked, this, [this]() {
        // The copy is taken before clear empties m_typed, and the pad is already blank when the
        // signal is emitted. Enter with nothing typed sends an empty array.
        const QByteArray typed = m_typed;
        clear();
        Q_EMIT entered(typed);
    });
    grid->addWidget(enter, 3, 2);

    auto *centred = new QHBoxLayout();
    centred->addStretch();
    centred->addLayout(grid);
    centred->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addStretch();
    layout->addWidget(caption);
    layout->addWidget(m_shown);
    layout->addLayout(centred);
    layout->addWidget(m_message);
    layout->addStretch();
    showTyped();
}

void pinPad::setMessage(const QString &text)
{
    m_message->setText(text);
}

void pinPad::setKeysEnabled(bool on)
{
    for (QPushButton *b : qAsConst(m_keys))
        b->setEnabled(on);
}

void pinPad::clear()
{
    m_typed.fill('\0');
    m_typed.clear();
    showTyped();
}

void pinPad::press(char digit)
{
    // At twelve digits a further press changes nothing, so what Enter sends is then the first
    // twelve.
    if (m_typed.size() < longestTyped)
        m_typed.append(digit);
    showTyped();
}

void pinPad::showTyped()
{
    // One dot for each digit, and a dash for an empty buffer so that the row is not blank.
    m_shown->setText(m_typed.isEmpty() ? QStringLiteral("-") : QString(m_typed.size(), QChar(0x25CF)));
}
