/*
 * Turns the list of alarms it is given into one rich-text label inside a scrolling, outlined
 * dialog. The work is done in the constructor: the text is composed once, kept in m_text for
 * text() and shown by the label, so alarms raised or cleared while the dialog is open do not
 * change it.
 */
#include "alarmDetails.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "alarmTexts.h"
#include "touchScreen.h"

alarmDetails::alarmDetails(const QList<alarmRegistry::standing> &alarms, const QString &timeFormat, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("alarmDetails"));
    // The dialog deletes itself when closed, so it has to be created with new and not used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    // In the window's font and colours, like everything else on the screen.
    setAttribute(Qt::WA_WindowPropagation);
    for (const alarmRegistry::standing &alarm : alarms) {
        const alarmTexts::entry said = alarmTexts::describe(alarm.name, alarm.text, alarm.place);
        if (!m_text.isEmpty())
            m_text += QStringLiteral("<br><br>");
        // Escaping keeps a < or & in an alarm's text from being read as markup. The three values
        // go in by one arg call, so a %2 inside the first is left as it is.
        m_text += QStringLiteral("<b>%1</b><br>%2<br><i>Since %3</i>")
                      .arg(said.text.toHtmlEscaped(), said.advice.toHtmlEscaped(),
                          alarm.raisedAt.toString(timeFormat).toHtmlEscaped());
    }
    auto *label = new QLabel(m_text);
    label->setObjectName(QStringLiteral("alarmDetailsText"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMargin(6);
    auto *scroll = new QScrollArea();
    scroll->setWidget(label);
    // Lets the label follow the viewport's width, so that long advice wraps and the list grows
    // downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QPushButton *close = touchScreen::button(QStringLiteral("Close"), QStringLiteral("alarmDetailsClose"));
    close->setMinimumSize(2 * touchScreen::minimumHeight, 48);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Outlined, since no window manager draws a frame on the panel.
    auto *frame = new QFrame();
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(2);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(scroll);
    layout->addWidget(close, 0, Qt::AlignRight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Most of the panel, over the page that opened it.
    setFixedSize(760, 440);
}

QString alarmDetails::text() const
{
    return m_text;
}
