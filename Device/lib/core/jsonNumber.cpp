#include "jsonNumber.h"

#include <QJsonValue>

#include <cmath>

namespace jsonNumber
{

bool toInteger(const QJsonValue &value, qint64 minimum, qint64 maximum, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Compared as doubles before any conversion; NaN fails both comparisons.
    if (!(d >= double(minimum) && d <= double(maximum)) || std::trunc(d) != d)
        return false;
    // double(maximum) may round up past the range (2^63 for the largest qint64).
    if (d >= 9223372036854775808.0)
        return false;
    const qint64 whole = static_cast<qint64>(d);
    if (whole < minimum || whole > maximum)
        return false;
    *out = whole;
    return true;
}

} // namespace jsonNumber
