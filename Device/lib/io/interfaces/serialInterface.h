#ifndef SERIALINTERFACE_H
#define SERIALINTERFACE_H

#include <QDomElement>

#include <memory>
#include <optional>

#include "interface.h"
#include "serialPort.h"

// A serial port as a byte stream. The port is created at the first open, on
// the thread that opens it, from the element kept at configuration time; it
// comes from the module "serialport", which is loaded then.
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
    // The port's settings from configXML; sets m_url and m_speed.
    serialPortSettings readSettings();
    // Creates the port, or gives the reason it cannot be made in `error`.
    void createPort(QString *error);

    QDomElement configXML;
    // Read at the first open, once, even while the port cannot be made.
    std::optional<serialPortSettings> settings;
    std::unique_ptr<serialPort> port;
};

#endif
