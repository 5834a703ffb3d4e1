/*
 * Turns the text of configuration elements into checked values and walks their children. A refused
 * number or port goes to configReport at its element, and the caller gets a value it can recognise
 * or use: 0, its own fallback or -1.
 */
#include "xmlConfig.h"

#include "configReport.h"

#include <QList>

namespace xmlConfig
{

QString tag(const QDomElement &e)
{
    return e.tagName().toLower();
}

int toInt(const QDomElement &e)
{
    bool ok = false;
    const int value = e.text().toInt(&ok);
    if (!ok)
        configReport::add(e, QStringLiteral("\"%1\" is not a number; it reads as 0").arg(e.text()));
    return value;
}

int readChecked(const QDomElement &child, int lowest, int fallback, const QString &unit, QString *logLine)
{
    bool ok = false;
    const int value = child.text().trimmed().toInt(&ok);
    // With `lowest` 1 and fallback 5000, "0" gives 5000 and a log line; with `lowest` 0 it is
    // taken as it stands.
    if (ok && value >= lowest) {
        logLine->clear();
        return value;
    }
    *logLine = QStringLiteral("Invalid %1 \"%2\", using %3 %4").arg(tag(child), child.text()).arg(fallback).arg(unit);
    configReport::add(child, *logLine);
    return fallback;
}

int readPositiveMs(const QDomElement &child, int fallback, QString *logLine)
{
    return readChecked(child, 1, fallback, QStringLiteral("ms"), logLine);
}

int readDelayMs(const QDomElement &child, int fallback, QString *logLine)
{
    return readChecked(child, 0, fallback, QStringLiteral("ms"), logLine);
}

QString refuse(const QDomElement &child, const QString &message)
{
    configReport::add(child, message);
    return message;
}

int toPort(const QDomElement &e, zeroPort zero)
{
    bool ok = false;
    const int value = e.text().trimmed().toInt(&ok);
    // By default "0" and "70000" both give -1; with anyFreePort "0" is returned as 0.
    const int lowest = zero == zeroPort::anyFreePort ? 0 : 1;
    if (ok && value >= lowest && value <= 65535)
        return value;
    configReport::add(e, QStringLiteral("Port \"%1\" is not in %2..65535").arg(e.text()).arg(lowest));
    return -1;
}

QList<QDomElement> children(const QDomElement &parent)
{
    QList<QDomElement> list;
    // Steps from element to element, so text and comments between them are skipped.
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        list.append(c);
    return list;
}

QString childText(const QDomElement &parent, const QString &name)
{
    QString text;
    // Runs on after a match, so that a later duplicate replaces an earlier one.
    for (const QDomElement &child : children(parent)) {
        if (tag(child) == name)
            text = child.text();
    }
    return text;
}

} // namespace xmlConfig
