#include "mosquittoBroker.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include "childSignal.h"
#include "freePort.h"

namespace
{

bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// An elliptic-curve key: quick to make.
const QStringList newKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };

} // namespace

mosquittoBroker::mosquittoBroker() : m_port(freeTcpPort())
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

bool mosquittoBroker::makeAuthority(const QString &name)
{
    return openssl(m_dir.path(),
        QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + newKey
            + QStringList { QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=") + name });
}

QString mosquittoBroker::enableTls()
{
    writeFile(QStringLiteral("server.ext"), "subjectAltName=IP:127.0.0.1\n");
    const bool made = makeAuthority(QStringLiteral("test-ca"))
        && openssl(m_dir.path(),
            QStringList { QStringLiteral("req") } + newKey
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") })
        && openssl(m_dir.path(),
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("test-ca.crt"), QStringLiteral("-CAkey"),
                QStringLiteral("test-ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                QStringLiteral("server.ext") });
    m_tls = made;
    return made ? m_dir.filePath(QStringLiteral("test-ca.crt")) : QString();
}

QString mosquittoBroker::unrelatedAuthority()
{
    return makeAuthority(QStringLiteral("other-ca")) ? m_dir.filePath(QStringLiteral("other-ca.crt")) : QString();
}

bool mosquittoBroker::start()
{
    // Started as root, mosquitto would become the user "mosquitto", who cannot read this folder.
    const passwd *self = getpwuid(getuid());
    QByteArray conf = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port).toLatin1();
    if (self)
        conf += QByteArray("user ") + QByteArray(self->pw_name) + '\n';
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
    return childSignal::stop(m_process);
}

bool mosquittoBroker::restart()
{
    return stop() && start();
}
