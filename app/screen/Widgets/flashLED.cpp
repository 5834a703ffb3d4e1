#include "flashLED.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

flashLED::flashLED(int diameter, QColor on, QColor off, uint16_t duration, QWidget *parent)
    : QWidget(parent),
      m_on(on),
      m_off(off),
      state(false),
      currCol(off),
      // Owned by the lamp so that it goes with it.
      m_flashTimer(new QTimer(this))
{
    m_flashTimer->setSingleShot(true);
    m_flashTimer->setInterval(duration);
    connect(m_flashTimer, &QTimer::timeout, this, &flashLED::off);
    setFixedSize(diameter, diameter);
}

void flashLED::set(bool ledOn)
{
    if (ledOn)
        on();
    else
        off();
}

void flashLED::on()
{
    if (m_flashTimer->interval() != 0)
        m_flashTimer->start();
    light(true);
}

void flashLED::off()
{
    light(false);
}

void flashLED::light(bool lit)
{
    // Its key is written every second or so, mostly with the same value: a
    // lamp that stays as it is is not painted again.
    const QColor colour = lit ? m_on : m_off;
    state = lit;
    if (colour == currCol)
        return;
    currCol = colour;
    update();
}

void flashLED::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    // The geometry comes from the whole widget, not from the exposed part, so a
    // partial repaint draws the same lamp; the painter clips to what was exposed.
    QRect fullRect = rect();
    const int size = qMin(fullRect.width(), fullRect.height());
    fullRect.setSize(QSize(size, size));
    const int r = static_cast<int>(size * 0.1);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // A gradient without stops runs from black to white.
    QRect rect = fullRect.adjusted(r, r, -r, -r);
    painter.setBrush(QLinearGradient(rect.topLeft(), rect.bottomLeft()));
    painter.drawEllipse(rect);

    rect.adjust(r, r, -r, -r);
    painter.setBrush(QLinearGradient(rect.bottomLeft(), rect.topLeft()));
    painter.drawEllipse(rect);

    const QColor mainColor = currCol;
    rect.adjust(r / 2, r / 2, -r / 2, -r / 2);
    QLinearGradient body(rect.bottomLeft(), rect.topLeft());
    body.setColorAt(0, mainColor.lighter(150));
    body.setColorAt(1, mainColor.darker(200));
    painter.setBrush(body);
    painter.drawEllipse(rect);

    const int w = rect.width();
    const int h = rect.height();
    rect.adjust(w / 6, r / 4, -w / 6, static_cast<int>((-2 * h) / 5.0));
    QLinearGradient highlight(rect.topLeft(), rect.bottomLeft());
    highlight.setColorAt(0, QColor(255, 255, 255, 192));
    highlight.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(highlight);
    painter.drawEllipse(rect);
}
