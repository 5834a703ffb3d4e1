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

// The element text as a decimal integer when it is positive; `fallback` for 0,
// a negative number or a text that is not a number. Periods read this way: a
// timer with no interval would fire without pause.
int toPositiveInt(const QDomElement &e, int fallback);

// Whether a port of 0 is taken as "let the system choose a free port".
enum class zeroPort { refused, anyFreePort };

// The element text as a TCP port: a decimal number from 1 to 65535 (or 0 where
// `zero` allows it); -1 for anything else, so that a number out of range never
// wraps round to another port and a text never reads as 0.
int toPort(const QDomElement &e, zeroPort zero = zeroPort::refused);

// The child elements of `parent`, in document order.
QList<QDomElement> children(const QDomElement &parent);

} // namespace xmlConfig

#endif
