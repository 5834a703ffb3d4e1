/*
 * Carries bytes between an instrument and the QIODevice that a derived class puts in `stream`, and
 * tries to bring the channel back after failures. A successful open ends in deviceOpened(), which
 * clears the failure count and reports the state; a failed one arms a single-shot timer whose
 * timeout calls open() again. Sized writes that return -1 raise the count, and passing the limit
 * closes the device and arms the same timer. While `stream` is null or closed, transfers give
 * zero, empty or false.
 */
#include "interface.h"

#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include "configReport.h"
#include "debugComponent.h"
#include "powerControl.h"
#include "xmlConfig.h"

interface::interface(QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      power(new powerControl()),
      stream(nullptr),
      m_mode(QIODevice::ReadWrite),
      devType(QStringLiteral("Generic")),
      devName(QStringLiteral("Interface")),
      reconnectTimer(nullptr),
      m_speed(0),
      m_reconnectTimeout(defaultReconnectMs),
      m_maxFail(10),
      m_failCounter(0),
      m_user(nullptr)
{
    debug->addChild(power->debug.get());
}

interface::~interface()
{
    // ensureReconnectTimer() makes the timer without a parent, so it has to be deleted here; it is
    // still null if no open was tried.
    delete reconnectTimer;
    delete power;
}

void interface::configureInterface(QDomElement xml)
{
    Q_UNUSED(xml)
}

int interface::handle()
{
    return -1;
}

bool interface::canReturnHandle()
{
    return false;
}

qint64 interface::write(const char *data, qint64 maxSize)
{
    if (!stream || !stream->isOpen())
        return 0;
    const qint64 written = stream->write(data, maxSize);
    // Only -1 counts as a failure: a short write of 3 out of 5 bytes returns 3 and leaves the
    // count alone.
    if (written == -1)
        incrementFailCount();
    return written;
}

qint64 interface::write(const char *data)
{
    if (!data)
        return 0;
    // The length ends at the first zero byte, so binary data needs the overload that takes a size.
    return write(data, static_cast<qint64>(qstrlen(data)));
}

qint64 interface::write(const QByteArray &byteArray)
{
    if (!stream || !stream->isOpen())
        return 0;
    return stream->write(byteArray);
}

bool interface::waitForReadyRead(int msecs)
{
    return stream && stream->isOpen() && stream->waitForReadyRead(msecs);
}

bool interface::waitForBytesWritten(int msecs)
{
    return stream && stream->isOpen() && stream->waitForBytesWritten(msecs);
}

QByteArray interface::readAll()
{
    if (!stream || !stream->isOpen())
        return QByteArray();
    return stream->readAll();
}

QString interface::errorString()
{
    if (stream)
        return stream->errorString();
    return debug->lastLog();
}

bool interface::open(QIODevice::OpenMode mode)
{
    // NotOpen stands for "no mode given". The retry timer's open() passes it, so a retry uses the
    // mode last asked for, or ReadWrite if there was none.
    if (mode != QIODevice::NotOpen)
        m_mode = mode;
    // Made before the attempt, because armReconnectTimer() uses the pointer without checking it.
    ensureReconnectTimer();
    if (!stream)
        return false;

    if (stream->open(m_mode)) {
        deviceOpened();
        return true;
    }

    Q_EMIT resultAvailable(QStringLiteral("commsState"), QStringLiteral("Failed to open"));
    debug->log(QStringLiteral("Failed to open interface. Will try again in %1 seconds").arg(retrySeconds()), -1,
        debugMessage::warning);
    armReconnectTimer();
    return false;
}

void interface::deviceOpened()
{
    m_failCounter = 0;
    // One forwarding connection however often the device is re-opened.
    connect(stream, &QIODevice::readyRead, this, &interface::readyRead, Qt::UniqueConnection);
    Q_EMIT interfaceConnected();
    Q_EMIT resultAvailable(QStringLiteral("commsState"), QStringLiteral("Open"));
    Q_EMIT resultAvailable(QStringLiteral("commsFail"), 0u);
}

QString interface::retrySeconds() const
{
    return QString::number(m_reconnectTimeout / 1000.0, 'g', QLocale::FloatingPointShortest);
}

void interface::ensureReconnectTimer()
{
    if (reconnectTimer)
        return;
    // open() runs on the instrument's thread, but the retry belongs to the
    // interface's own thread: the timer is handed over to it at once.
    reconnectTimer = new QTimer();
    reconnectTimer->setSingleShot(true);
    reconnectTimer->setInterval(static_cast<int>(m_reconnectTimeout));
    connect(reconnectTimer, &QTimer::timeout, this, qOverload<>(&interface::open));
    // Qt moves only objects without a parent to another thread, which is why the timer is created
    // without one.
    reconnectTimer->moveToThread(thread());
}

void interface::armReconnectTimer()
{
    // A timer starts only on its own thread: queued when called from another.
    QMetaObject::invokeMethod(reconnectTimer, qOverload<>(&QTimer::start));
}

QString interface::type() const
{
    return devType.toLower();
}

QString interface::name() const
{
    return devName;
}

QString interface::url() const
{
    return m_url;
}

int interface::speed() const
{
    return m_speed;
}

void interface::close()
{
    if (stream)
        stream->close();
    Q_EMIT resultAvailable(QStringLiteral("commsState"), QStringLiteral("Closed"));
}

bool interface::isOpen() const
{
    return stream && stream->isOpen();
}

bool interface::claim(const QObject *user, const QString &userName, QString *holder)
{
    if (!followsInstrumentThread())
        return true;
    // A second claim by the same user passes and renews the stored name. `holder` is written only
    // on a refusal and must not be null then.
    if (m_user && m_user != user) {
        *holder = m_userName;
        return false;
    }
    m_user = user;
    m_userName = userName;
    return true;
}

void interface::configure(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("name"), QStringLiteral("power"), QStringLiteral("maxfailures"),
            QStringLiteral("reconnent") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("name"))
            devName = child.text();
        else if (key == QLatin1String("power"))
            power->configure(child);
        else if (key == QLatin1String("maxfailures"))
            m_maxFail = static_cast<unsigned int>(xmlConfig::toInt(child));
        else if (key == QLatin1String("reconnent"))
            m_reconnectTimeout = static_cast<unsigned int>(delaySetting(child, defaultReconnectMs));
    }
    // The derived class reads its own keys from the same element, after the common ones have been
    // applied.
    configureInterface(xml);
}

int interface::delaySetting(const QDomElement &child, int fallback)
{
    QString problem;
    const int ms = xmlConfig::readPositiveMs(child, fallback, &problem);
    debug->logProblem(problem);
    return ms;
}

void interface::incrementFailCount()
{
    ++m_failCounter;
    Q_EMIT resultAvailable(QStringLiteral("commsFail"), m_failCounter);
    // The limit itself is still tolerated: with the default of 10, the eleventh counted failure
    // closes the device. The count is not cleared here but by the next successful open.
    if (m_failCounter > m_maxFail) {
        debug->log(QStringLiteral("Number of acceptable comms failures exceeded, re-opening device"), -1,
            debugMessage::warning);
        close();
        if (reconnectTimer)
            armReconnectTimer();
    }
}
