/*
 * Gathers settings in memory and turns them into files and a running mosquitto process only when
 * start() is called. Users, extra lines and the TLS flag therefore take effect at the next start,
 * and each start writes the configuration anew. The port is picked once, at construction, so a
 * restart reuses it. The files of the broker share one temporary folder, and stopping goes through
 * childSignal.
 */
#include "mosquittoBroker.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include "childSignal.h"
#include "freePort.h"
#include "testCertificates.h"

mosquittoBroker::mosquittoBroker() : m_port(freeTcpPort())
{
    // Errors join the normal output in one log, and appending keeps what earlier runs wrote across
    // a restart.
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

void mosquittoBroker::addConfiguration(const QByteArray &lines)
{
    m_extra += lines;
}

QString mosquittoBroker::writeFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QString mosquittoBroker::enableTls()
{
    // The server certificate is signed with the authority's key, so it is attempted only once the
    // authority exists. Its alternative name is an IP entry because clients connect by address.
    const bool made = testCertificates::makeAuthority(m_dir.path(), QStringLiteral("test-ca"),
                          QStringLiteral("/CN=test-ca"), testCertificates::ellipticKey)
        && testCertificates::makeServer(m_dir.path(), QStringLiteral("test-ca"), QStringLiteral("IP:127.0.0.1"),
            QStringLiteral("/CN=127.0.0.1"), testCertificates::ellipticKey);
    m_tls = made;
    return made ? m_dir.filePath(QStringLiteral("test-ca.crt")) : QString();
}

QString mosquittoBroker::unrelatedAuthority()
{
    return testCertificates::makeAuthority(
               m_dir.path(), QStringLiteral("other-ca"), QStringLiteral("/CN=other-ca"), testCertificates::ellipticKey)
        ? m_dir.filePath(QStringLiteral("other-ca.crt"))
        : QString();
}

bool mosquittoBroker::start()
{
    // Started as root, mosquitto would become the user "mosquitto", who cannot read this folder.
    const passwd *self = getpwuid(getuid());
    QByteArray conf = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port).toLatin1();
    if (self)
        conf += QByteArray("user ") + QByteArray(self->pw_name) + '\n';
    // Certificate options belong to the listener named above them, so they must follow the
    // listener line.
    if (m_tls)
        conf += "cafile " + QFile::encodeName(m_dir.filePath(QStringLiteral("test-ca.crt"))) + "\ncertfile "
            + QFile::encodeName(m_dir.filePath(QStringLiteral("server.crt"))) + "\nkeyfile "
            + QFile::encodeName(m_dir.filePath(QStringLiteral("server.key"))) + '\n';
    conf += m_extra;
    if (m_users.isEmpty()) {
        conf += "allow_anonymous true\n";
    } else {
        QByteArray plain;
        for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
            plain += it.key().toUtf8() + ':' + it.value().toUtf8() + '\n';
        // Written in plain text at every such start, since mosquitto_passwd -U then replaces the
        // passwords by hashes in the same file.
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
            // A connection alone could come from another program on that port, so the broker must
            // also be running.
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
    return childSignal::stop(m_process);
}

bool mosquittoBroker::restart()
{
    // A broker that did not end would still hold the port, so nothing is started then.
    return stop() && start();
}
