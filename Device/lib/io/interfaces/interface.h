#ifndef INTERFACE_H
#define INTERFACE_H

#include <QDomElement>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class debugComponent;
class powerControl;
class QTimer;

// Base of every channel to a device: failure counting, re-opening on a timer,
// and the state results "commsState" and "commsFail".
class interface : public QObject
{
    Q_OBJECT
public:
    static const int defaultReconnectMs = 30000;

    explicit interface(QObject *parent = nullptr);
    ~interface() override;

    virtual void configureInterface(QDomElement xml);
    virtual int handle();
    virtual bool canReturnHandle();
    virtual qint64 write(const char *data, qint64 maxSize);
    virtual qint64 write(const char *data);
    virtual qint64 write(const QByteArray &byteArray);
    virtual bool waitForReadyRead(int msecs);
    virtual bool waitForBytesWritten(int msecs);
    virtual QByteArray readAll();
    virtual QString errorString();
    // A byte stream is opened, read and re-opened by the one instrument that
    // uses it, so it lives on that instrument's thread; a shared bus does not.
    virtual bool followsInstrumentThread() const { return false; }
    // Whether `user` may use this interface: always for a shared bus; for a
    // byte stream only when no other user has claimed it before. Otherwise
    // `holder` gets the name of the user that has it.
    bool claim(const QObject *user, const QString &userName, QString *holder);

    QString type() const;
    QString name() const;
    QString url() const;
    int speed() const;
    void close();
    bool isOpen() const;
    void configure(QDomElement xml);
    void incrementFailCount();

    const std::unique_ptr<debugComponent> debug;
    // Switches the served device's supply; configured by the interface's and
    // its instruments' "power" keys.
    powerControl *power;

public Q_SLOTS:
    virtual bool open(QIODevice::OpenMode mode);
    bool open() { return open(QIODevice::NotOpen); }

Q_SIGNALS:
    void interfaceConnected();
    void readyRead();
    void resultAvailable(QString key, QVariant value);

protected:
    QIODevice *stream;
    QIODevice::OpenMode m_mode;
    QString devType;
    QString devName;
    QString m_url;
    QTimer *reconnectTimer;
    int m_speed;
    unsigned int m_reconnectTimeout;
    unsigned int m_maxFail;
    unsigned int m_failCounter;
    const QObject *m_user;
    QString m_userName;

    void ensureReconnectTimer();
    void armReconnectTimer();
    // A delay in milliseconds from a configuration element; a value below 1
    // would make a retry timer spin, so it is logged and `fallback` used instead.
    int delaySetting(const QDomElement &child, int fallback);
    // The common end of a successful open of `stream`.
    void deviceOpened();
    // m_reconnectTimeout in seconds, as the retry messages show it: the
    // shortest decimal form (30000 ms gives "30", 2500 ms "2.5").
    QString retrySeconds() const;
};

#endif
