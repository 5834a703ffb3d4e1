#include "mosquittoBroker.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace
{

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

mosquittoBroker::mosquittoBroker() : m_port(freePort())
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
}

mosquittoBroker::~mosquittoBroker()
{
    stop();
}

void mosquittoBroker::addUser(const QString &user, const QString &password)
{
    m_users.insert(user, password);
}

QString mosquittoBroker::writeFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

bool mosquittoBroker::start()
{
    // Started as root, mosquitto would become the user "mosquitto", who cannot read this folder.
    const passwd *self = getpwuid(getuid());
    QByteArray conf = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port).toLatin1();
    if (self)
        conf += QByteArray("user ") + QByteArray(self->pw_name) + '\n';
    if (m_users.isEmpty()) {
        conf += "allow_anonymous true\n";
    } else {
        QByteArray plain;
        for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
            plain += it.key().toUtf8() + ':' + it.value().toUtf8() + '\n';
        const QString passwords = writeFile(QStringLiteral("passwords"), plain);
        if (QProcess::execute(QStringLiteral("mosquitto_passwd"), { QStringLiteral("-U"), passwords }) != 0)
            return false;
        conf += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + '\n';
    }
    m_process.start(QStringLiteral("/usr/sbin/mosquitto"),
        { QStringLiteral("-c"), writeFile(QStringLiteral("mosquitto.conf"), conf) });
    if (!m_process.waitForStarted(5000))
        return false;
    return QTest::qWaitFor(
        [this]() {
            if (m_process.state() != QProcess::Running)
                return false;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(200);
        },
        10000);
}

bool mosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(5000))
        return true;
    m_process.kill();
    return m_process.waitForFinished(5000);
}

bool mosquittoBroker::restart()
{
    return stop() && start();
}
