#ifndef JSONNUMBER_H
#define JSONNUMBER_H

#include <QtGlobal>

class QJsonValue;

// JSON numbers are doubles: one read from a file or a peer may be 1e300, a
// fraction or not a number at all, and converting such a value to an integer
// type is undefined. Every JSON number that becomes an integer goes through here.
namespace jsonNumber
{

// True, with the value in `out`, when `value` is a whole number within
// [`minimum`, `maximum`]; otherwise false and `out` is untouched.
bool toInteger(const QJsonValue &value, qint64 minimum, qint64 maximum, qint64 *out);

} // namespace jsonNumber

#endif
