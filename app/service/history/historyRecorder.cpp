#include "historyRecorder.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "platform.h"
#include "safeFile.h"

namespace
{

const int sampleIntervalMs = 60 * 1000;
const int saveIntervalMs = 10 * 60 * 1000;
// Seven days of samples with room to spare.
const qint64 maxFileBytes = 1024 * 1024;

float reading(const datastore *store, const char *key)
{
    bool ok = false;
    const double v = store->query(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? float(v) : std::nanf("");
}

} // namespace

historyRecorder::historyRecorder(datastore *store, QString path, QObject *parent, clockFunction clock)
    : QObject(parent),
      m_store(store),
      m_path(path.isEmpty() ? platform::stateDirectory() + QStringLiteral("/history.bin") : std::move(path)),
      m_clock(clock ? std::move(clock) : clockFunction(&QDateTime::currentMSecsSinceEpoch)),
      m_debug(std::make_unique<debugComponent>()),
      m_sampleTimer(new QTimer(this)),
      m_saveTimer(new QTimer(this))
{
    m_debug->configure(QStringLiteral("History"), 10007, -1);
    connect(m_sampleTimer, &QTimer::timeout, this, &historyRecorder::sample);
    connect(m_saveTimer, &QTimer::timeout, this, &historyRecorder::save);
}

historyRecorder::~historyRecorder() = default;

void historyRecorder::start()
{
    m_sampleTimer->start(sampleIntervalMs);
    m_saveTimer->start(saveIntervalMs);
}

void historyRecorder::sample()
{
    historySample s;
    s.time = m_clock();
    s.flow = reading(m_store, "flowtemperature");
    s.ret = reading(m_store, "returntemperature");
    s.air = reading(m_store, "SysTemperature");
    s.pressure = reading(m_store, "card1Pressure1");
    s.boiler = m_store->query(QStringLiteral("card1Power2Control")).toBool();
    s.pump = m_store->query(QStringLiteral("card1Power1Control")).toBool();
    // A clock set back would put samples out of order; they wait for it to catch up.
    if (m_ring.size() > 0 && s.time < m_ring.at(m_ring.size() - 1).time)
        return;
    m_ring.append(s);
    Q_EMIT sampled();
}

bool historyRecorder::save()
{
    QString error;
    if (safeFile::write(m_path, m_ring.serialise(), &error))
        return true;
    m_debug->log(QStringLiteral("Cannot save the history: %1").arg(error), 1, debugMessage::warning);
    return false;
}

void historyRecorder::restore()
{
    QByteArray image;
    QString error;
    if (!safeFile::read(m_path, maxFileBytes, &image, &error)) {
        m_debug->log(QStringLiteral("No saved history (%1)").arg(error), 1);
        return;
    }
    if (!m_ring.deserialise(image, &error)) {
        m_debug->log(QStringLiteral("Saved history %1 ignored: %2").arg(m_path, error), 0, debugMessage::warning);
        return;
    }
    m_debug->log(QStringLiteral("Restored %1 minutes of history").arg(m_ring.size()), 1);
}
