/*
 * Watches the application's input events and writes the backlight's brightness through sysfs.
 * Input restarts a single-shot timer; when it runs out, dim writes the low value, and the next
 * press makes wake restore the brightness read in start. eventFilter also drops that press and
 * what follows it up to the release. An empty backlight path stands for no backlight: the state
 * still changes, but nothing is written.
 */
#include "screenDimmer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include "debugComponent.h"
#include "debugMessage.h"
#include "platform.h"

namespace
{

// Gives -1 both for a file that cannot be opened and for text that is not a number, so 0 remains a
// valid reading.
int readNumber(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int value = f.read(32).trimmed().toInt(&ok);
    return ok ? value : -1;
}

bool isPress(QEvent::Type t)
{
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::TouchBegin;
}

bool isRelease(QEvent::Type t)
{
    return t == QEvent::MouseButtonRelease || t == QEvent::TouchEnd || t == QEvent::TouchCancel;
}

bool isInput(QEvent::Type t)
{
    return isPress(t) || isRelease(t) || t == QEvent::MouseMove || t == QEvent::TouchUpdate || t == QEvent::KeyPress;
}

} // namespace

screenDimmer::screenDimmer(debugComponent *log, QObject *parent)
    : QObject(parent),
      m_log(log),
      m_timer(new QTimer(this)),
      m_bright(-1),
      m_dimmedValue(0),
      m_dimmed(false),
      m_swallowing(false),
      m_swallowedRelease(nullptr)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &screenDimmer::dim);
    const QDir backlights(platform::path(QStringLiteral("/sys/class/backlight")));
    // Sorted by name, so the choice among several backlights does not depend on directory order.
    const QStringList found = backlights.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (!found.isEmpty())
        m_backlight = backlights.filePath(found.first());
}

void screenDimmer::start(int afterMs, int dimPercent)
{
    if (afterMs <= 0)
        return;
    if (!m_backlight.isEmpty()) {
        m_bright = readNumber(m_backlight + QStringLiteral("/brightness"));
        const int max = readNumber(m_backlight + QStringLiteral("/max_brightness"));
        // Turns the percentage into the device's own units: 10 % of a maximum of 255 is 25. The
        // lower bound of 1 matters on coarse scales, where 10 % of 5 would round down to 0.
        m_dimmedValue = max > 0 ? qMax(1, max * qBound(0, dimPercent, 100) / 100) : 0;
        if (m_bright < 0 || max <= 0) {
            m_log->log(QStringLiteral("Backlight %1 is not readable; the screen is not dimmed").arg(m_backlight), 0,
                debugMessage::warning);
            // From here on dim and wake take the no-backlight path, so an unreadable value is
            // never written back.
            m_backlight.clear();
        }
    }
    m_log->log(QStringLiteral("Screen dims after %1 s without a touch%2")
                   .arg(afterMs / 1000.0)
                   .arg(m_backlight.isEmpty() ? QStringLiteral(" (no backlight to dim)") : QString()),
        1);
    // Installed on the application object, the filter sees events before the widgets they are
    // meant for.
    QCoreApplication::instance()->installEventFilter(this);
    m_timer->start(afterMs);
}

bool screenDimmer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (!isInput(t))
        return QObject::eventFilter(watched, event);
    // Without an argument the timer starts again from zero with the interval given in start.
    m_timer->start();
    // A new press ends the use of the remembered address, since a later event may be created at
    // the same place in memory.
    if (isPress(t))
        m_swallowedRelease = nullptr;
    if (m_dimmed && isPress(t)) {
        wake();
        m_swallowing = true;
        return true;
    }
    // An event bubbling up to a parent passes here again as the same object.
    if (m_swallowing || (isRelease(t) && event == m_swallowedRelease)) {
        // The release ends the swallowing, but its address is kept so that the same event is still
        // dropped when it is offered to a parent.
        if (isRelease(t)) {
            m_swallowing = false;
            m_swallowedRelease = event;
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void screenDimmer::dim()
{
    if (m_dimmed)
        return;
    m_dimmed = true;
    if (!m_backlight.isEmpty())
        writeBrightness(m_dimmedValue);
}

void screenDimmer::wake()
{
    m_dimmed = false;
    if (!m_backlight.isEmpty())
        writeBrightness(m_bright);
}

bool screenDimmer::writeBrightness(int value)
{
    QFile f(m_backlight + QStringLiteral("/brightness"));
    if (f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(value)) > 0)
        return true;
    m_log->log(
        QStringLiteral("Cannot set the backlight %1: %2").arg(f.fileName(), f.errorString()), 1, debugMessage::warning);
    return false;
}
