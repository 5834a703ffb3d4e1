#ifndef XMLCONFIG_H
#define XMLCONFIG_H

#include <QDomElement>
#include <QString>

// Reading of configuration elements: every object walks the child elements of
// its element in document order and compares tag names in lower case.
namespace xmlConfig
{

// The tag name of `e` in lower case.
QString tag(const QDomElement &e);

// The element text as a decimal integer; a text that is not one reads as 0.
int toInt(const QDomElement &e);

// Periods, delays and counts: the element text as a decimal number of at least
// `lowest`, or `fallback` for anything else. A refused value is reported to
// configReport and `*logLine` is set to "Invalid <key> "<text>", using
// <fallback> <unit>" for the caller to log once through its own component; for
// a value taken, `*logLine` is cleared.
int readChecked(const QDomElement &child, int lowest, int fallback, const QString &unit, QString *logLine);

// A period or timeout: a timer with no interval would fire without pause, and
// a wait of 0 or below would never start or never end.
int readPositiveMs(const QDomElement &child, int fallback, QString *logLine);

// A delay where 0 means "at once".
int readDelayMs(const QDomElement &child, int fallback, QString *logLine);

// A value `child` holds that the reader refuses, replaces by a default or
// ignores: reported to configReport at `child`, so that `hestavar --check` names
// it, and returned for the reader to log once through its own component.
QString refuse(const QDomElement &child, const QString &message);

// Whether a port of 0 is taken as "let the system choose a free port".
enum class zeroPort { refused, anyFreePort };

// The element text as a TCP port: a decimal number from 1 to 65535 (or 0 where
// `zero` allows it); -1 for anything else, so that a number out of range never
// wraps round to another port and a text never reads as 0.
int toPort(const QDomElement &e, zeroPort zero = zeroPort::refused);

// The child elements of `parent`, in document order.
QList<QDomElement> children(const QDomElement &parent);

// The text of `parent`'s child `name` (lower case), the last one as the
// instruments read them; empty without one.
QString childText(const QDomElement &parent, const QString &name);

} // namespace xmlConfig

#endif
