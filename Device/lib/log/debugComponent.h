#ifndef DEBUGCOMPONENT_H
#define DEBUGCOMPONENT_H

#include <QAbstractSocket>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

#include "debugMessage.h"
#include "uuidType.h"

class debugClient;
class QProcess;

// A named, typed node of the log tree. It writes nothing itself: each message
// goes to every client the component is registered with.
class debugComponent
{
public:
    debugComponent();
    // Leaves every component that holds it as a child and orphans its own
    // children, so the tree never points at a component that is gone.
    ~debugComponent();
    debugComponent(const debugComponent &) = delete;
    debugComponent &operator=(const debugComponent &) = delete;

    void configure(const QString &name, unsigned int type, int level);
    void enable();
    void disable();
    void addChild(debugComponent *child);
    void setParent(debugComponent *component);
    void registerWithClient(debugClient *client);
    void setParentUUID(const QString &parentUUID);
    void setUUIDfromString(const QString &parentUUID);
    QString UUIDasString() const;
    uuidType uuid() const;
    QString lastLog() const;

    void log(const QString &text, int level = -1);
    // For failures and alarms: `severity` (debugMessage::warning or error) tells
    // the journal how serious the message is.
    void log(const QString &text, int level, int severity);
    void log(QAbstractSocket::SocketError sktErr, int level = -1);
    // A refused configuration value as a configuration reader describes it:
    // logged as a warning, nothing when `problem` is empty (the value was taken).
    void logProblem(const QString &problem);
    void logStdOut(QProcess *proc, int level = -1);
    void logStdErr(QProcess *proc, int level = -1);

    QString name() const { return componentName; }
    unsigned int type() const { return componentType; }
    int level() const { return componentLevel; }
    debugComponent *parentComponent() const { return parent; }
    QList<debugComponent *> childComponents() const { return children; }
    QList<debugClient *> clients() const { return componentClient; }

private:
    // A component configured before it joins the tree has nobody to tell yet:
    // so many of its messages are kept and given to the first clients it gets.
    static const int maxHeld = 64;

    debugMessage registrationMessage() const;
    // Registers with `client`, hands it the held messages, and does the same
    // for the subtree.
    void attachClient(debugClient *client);
    void dropHeld();
    void logLines(const QByteArray &output, int level);

    QList<debugClient *> componentClient;
    bool active;
    uuidType my_uuid;
    debugComponent *parent;
    QList<debugComponent *> children;
    // Every component that lists this one among its children; an interface's
    // component is the child of each instrument using it.
    QList<debugComponent *> holders;
    std::unique_ptr<debugComponent> standInParent;
    int componentLevel;
    unsigned int componentType;
    QString componentName;
    // Components owned by the store are logged from several threads at once.
    mutable QMutex lastLogLock;
    QString lastLogMessage;
    QList<debugMessage> held;
};

#endif
