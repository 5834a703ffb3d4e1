#ifndef PROTOCOL_H
#define PROTOCOL_H

#include <QByteArray>
#include <QDomElement>
#include <QObject>
#include <QString>

class interface;

// Base of a device protocol: the exchanges an instrument has with its device
// over a byte stream. The base has none.
class protocol : public QObject
{
    Q_OBJECT
public:
    explicit protocol(interface *ioStream, QObject *parent = nullptr);

    virtual void configure(QDomElement xml);

    bool debug;
    QString name;

public Q_SLOTS:
    virtual void start();

Q_SIGNALS:
    void dataOut(QByteArray data);

protected:
    interface *ioStream;
};

#endif
