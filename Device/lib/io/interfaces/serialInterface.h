#ifndef SERIALINTERFACE_H
#define SERIALINTERFACE_H

#include <QDomElement>

#include "interface.h"

class QSerialPort;

// A serial port as a byte stream. The port is created at the first open, on
// the thread that opens it, from the element kept at configuration time.
class serialInterface : public interface
{
    Q_OBJECT
public:
    explicit serialInterface(QObject *parent = nullptr);
    ~serialInterface() override;

    void configureInterface(QDomElement xml) override;
    int handle() override;
    bool canReturnHandle() override;
    bool open(QIODevice::OpenMode mode) override;
    bool followsInstrumentThread() const override { return true; }

private:
    void configureInterfacePrivate();

    QDomElement configXML;
    QSerialPort *port;
};

#endif
