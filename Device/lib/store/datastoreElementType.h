#ifndef DATASTOREELEMENTTYPE_H
#define DATASTOREELEMENTTYPE_H

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One key and its latest value, with the value's numeric reading.
class datastoreElementType
{
public:
    datastoreElementType();
    datastoreElementType(const QString &key, const QVariant &value);

    bool store(const QString &key, const QVariant &value);
    static double variantToDouble(const QVariant &value);

    // The byte frame of one element, as sent to and read from peers.
    QByteArray serialise() const;
    bool deserialise(const QByteArray &frame);
    // Whether the last two of the `length` bytes at `frame` are the checksum
    // of the bytes before them, as in every frame serialise() makes.
    static bool checksumMatches(const char *frame, int length);

    QString key;
    QVariant value;
    double exprDblValue;

private:
    friend class tst_datastoreElementType;
    static quint16 checksum(const QByteArray &data);
};

Q_DECLARE_METATYPE(datastoreElementType)

#endif
