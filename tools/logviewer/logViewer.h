#ifndef LOGVIEWER_H
#define LOGVIEWER_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include "debugStreamReader.h"

class debugMessage;
class QTcpSocket;

// Connects to a controller's log server, rebuilds the component tree from the
// registrations and prints every debug text with the path of its component.
class logViewer : public QObject
{
    Q_OBJECT
public:
    explicit logViewer(QObject *parent = nullptr);

    void connectTo(const QString &host, quint16 port);

Q_SIGNALS:
    // The stream ended or could not be opened; `status` is the exit status to use.
    void finished(int status);

private:
    struct node {
        QByteArray parent;
        QString name;
        unsigned int type = 0;
    };

    void readStream();
    void handle(const debugMessage &message);
    QString path(const QByteArray &uuid) const;
    void printTree(const QByteArray &parent, int depth) const;

    QTcpSocket *m_socket;
    debugStreamReader m_reader;
    QHash<QByteArray, node> m_nodes;
    QList<QByteArray> m_order; // registration order, for a stable tree print
};

#endif
