#include "thingsboardJson.h"

#include <QDateTime>

#include <cmath>

#include "datastore.h"
#include "textEscape.h"

QByteArray thingsboardJson::buildMessage(datastore *store, QStringList keys)
{
    if (keys.isEmpty())
        return QByteArray();
    QByteArray body = QString::asprintf("{\"ts\":%lli,\"values\":{", QDateTime::currentMSecsSinceEpoch()).toLatin1();
    bool written = false;
    for (const QString &key : qAsConst(keys)) {
        const QByteArray value = convertVariant(store->query(key));
        if (value.isNull())
            continue;
        if (written)
            body += ',';
        body += jsonString(key) + ':' + value;
        written = true;
    }
    body += "}}";
    return written ? body : QByteArray();
}

QByteArray thingsboardJson::convertVariant(QVariant value)
{
    // Qt's own formatting, not the C library's, so the board's locale can never
    // turn the decimal point into a comma. Non-finite numbers have no JSON form:
    // such a key is left out.
    switch (int(value.type())) {
    case QMetaType::Double: {
        const double d = value.toDouble();
        return std::isfinite(d) ? QString::asprintf("%lg", d).toLatin1() : QByteArray();
    }
    case QMetaType::Float: {
        const float f = value.toFloat();
        return std::isfinite(f) ? QString::asprintf("%g", double(f)).toLatin1() : QByteArray();
    }
    case QMetaType::Int:
        return QByteArray::number(value.toInt());
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case QMetaType::QString:
        return jsonString(value.toString());
    default:
        return QByteArray();
    }
}

QByteArray thingsboardJson::jsonString(const QString &text)
{
    // Characters beyond ASCII are written as \u00XX escapes of their Latin-1
    // code, so the body stays valid UTF-8 JSON.
    QByteArray out("\"");
    for (const char c : text.toLatin1()) {
        const uchar code = uchar(c);
        if (const char *escaped = textEscape::backslash(c))
            out += escaped;
        else if (c == '\b')
            out += "\\b";
        else if (c == '\f')
            out += "\\f";
        else if (code < 0x20 || code >= 0x7f)
            out += QString::asprintf("\\u%04x", code).toLatin1();
        else
            out += c;
    }
    out += '"';
    return out;
}
