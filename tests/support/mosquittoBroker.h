#ifndef MOSQUITTOBROKER_H
#define MOSQUITTOBROKER_H

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real mosquitto broker for tests: its own configuration file in a temporary
// folder, a free port on 127.0.0.1, stopped by its process id. Users given with
// addUser go into a mosquitto password file (hashed by mosquitto_passwd, which
// reads the plain file, so no password is ever on a command line) and anonymous
// clients are then refused.
class mosquittoBroker
{
public:
    mosquittoBroker();
    ~mosquittoBroker();

    void addUser(const QString &user, const QString &password);
    // Lines added to the broker's configuration as they are.
    void addConfiguration(const QByteArray &lines);
    // The listener speaks TLS with a certificate for 127.0.0.1, signed by a new test
    // authority (openssl); returns that authority's certificate file, empty on failure.
    QString enableTls();
    // A certificate authority of its own that signed nothing the broker presents.
    QString unrelatedAuthority();

    bool start();
    // SIGTERM to the broker's process id; true once it has ended.
    bool stop();
    // Stopped and started again on the same port, retained messages forgotten.
    bool restart();

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString folder() const { return m_dir.path(); }
    // A file in the broker's temporary folder, for a client's password file.
    QString writeFile(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port;

    QMap<QString, QString> m_users;
    QByteArray m_extra;
    bool m_tls = false;
    QProcess m_process;
};

#endif
