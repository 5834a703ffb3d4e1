#ifndef PARSER_H
#define PARSER_H

#include <QByteArray>
#include <QDomElement>
#include <QObject>
#include <QString>

class interface;

// Collects the bytes arriving on an interface in a bounded buffer; a derived
// parser cuts complete packets out of it and emits them.
class parser : public QObject
{
    Q_OBJECT
public:
    explicit parser(interface *iface, QObject *parent = nullptr);

    virtual void configure(QDomElement xml);
    void setBufferSize(unsigned int size);

    // Diagnostic traces on standard output.
    bool debug;
    QString name;

Q_SIGNALS:
    void dataOut(QByteArray data);

public Q_SLOTS:
    void clearBuffer();

protected:
    virtual void newDataInBuffer();
    void trace(const char *format, long long value) const;

    unsigned int bufferLimit;
    interface *iface;
    QByteArray buffer;

private Q_SLOTS:
    void interfaceConnected();
    void readDataToBuffer();
};

#endif
