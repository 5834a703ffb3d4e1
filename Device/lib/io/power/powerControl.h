#ifndef POWERCONTROL_H
#define POWERCONTROL_H

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

#include "datastoreElementType.h"

class datastore;
class debugComponent;
class expression;
class gpioChipLine;
class gpioInterface;
class QTimer;

// Switches the supply of one device through a GPIO pin (sysfs, by kernel
// number) or a line of a GPIO chip (the character device): on at start (and,
// in a periodic mode, at every power-on tick), off after a set time or when an
// off-rule over the store's values comes out true.
class powerControl : public QObject
{
    Q_OBJECT
public:
    explicit powerControl(QObject *parent = nullptr);
    ~powerControl() override;

    void configure(QDomElement xml);
    void setDataStore(datastore *store);
    void start();

    bool hasPin() const { return pin != -1 || chipLine != nullptr; }
    bool isStarted() const { return powerOnTimer != nullptr; }
    bool isOn() const { return power; }

    const std::unique_ptr<debugComponent> debug;

Q_SIGNALS:
    void resultAvailable(QString key, QVariant value);
    void powerIsOn();
    void powerIsOff();

public Q_SLOTS:
    void dataFeed(datastoreElementType element);
    void powerOn();
    void powerOff();

protected:
    virtual void beforePowerOn();
    virtual void afterPowerOn();
    virtual void beforePowerOff();
    virtual void afterPowerOff();

private:
    void configureOn(const QDomElement &xml);
    void setPin(const QDomElement &child);
    // The switch's name in the log: "Pin 17" or "gpiochip0 line 17".
    QString switchName() const;
    void drive(bool on);
    void setPowerOnInterval(const QDomElement &child);
    void configureOff(const QDomElement &xml);

    bool power;
    int pin;
    int powerOnMode;
    int powerOffMode;
    int powerOnInterval;
    int powerOffInterval;
    QDateTime m_powerOnTime;
    QTimer *powerOnTimer;
    QTimer *powerOffTimer;
    gpioInterface *gpio;
    QString chipName;
    QString lineName;
    std::unique_ptr<gpioChipLine> chipLine;
    QList<expression *> rule;
};

#endif
