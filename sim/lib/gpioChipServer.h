#ifndef GPIOCHIPSERVER_H
#define GPIOCHIPSERVER_H

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QLocalServer;
class QLocalSocket;

// A GPIO chip of the virtual installation: serves gpioVirtualProtocol on a
// Unix-domain socket where the controller looks for /dev/gpiochipN, so the
// controller's power switching by chip and line runs as on a board. Lines start
// low; each connection may hold one line, released when it closes.
class gpioChipServer : public QObject
{
    Q_OBJECT
public:
    // `names` are the lines' names, as a device tree gives them (may be empty).
    explicit gpioChipServer(const QStringList &names, QObject *parent = nullptr);
    ~gpioChipServer() override;

    bool listen(const QString &path);
    QString errorString() const;

    bool value(int offset) const { return m_values.value(offset); }
    // Whether a connection holds the line.
    bool held(int offset) const;

Q_SIGNALS:
    void lineChanged(int offset, bool value);

private:
    void answer(QLocalSocket *socket);
    QByteArray reply(QLocalSocket *socket, const QByteArray &request);
    void drive(int offset, bool value);

    QStringList m_names;
    QVector<bool> m_values;
    QLocalServer *m_server;
    QHash<QLocalSocket *, int> m_holders;
};

#endif
