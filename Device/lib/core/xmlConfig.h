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

// The child elements of `parent`, in document order.
QList<QDomElement> children(const QDomElement &parent);

} // namespace xmlConfig

#endif
