#ifndef HOUSEHOLDSTATE_H
#define HOUSEHOLDSTATE_H

#include <QObject>
#include <QString>

#include <memory>

class debugComponent;
class userCommands;

// What the householder pressed survives a restart or a power cut: a running
// Boost or Advance of either service (with its original end time) and the
// thermostat override, kept in one small file written atomically at each press.
class householdState : public QObject
{
    Q_OBJECT
public:
    // `path` defaults to "state.json" in the state directory.
    explicit householdState(userCommands *commands, QString path = QString(), QObject *parent = nullptr);
    ~householdState() override;

    debugComponent *debug() const { return m_debug.get(); }
    QString path() const { return m_path; }

    // At start: takes back what has not ended yet; a missing or damaged file is
    // logged and changes nothing.
    void restore();

public Q_SLOTS:
    bool save();

private:
    userCommands *m_commands;
    QString m_path;
    std::unique_ptr<debugComponent> m_debug;
    bool m_lastSaveFailed;
};

#endif
