#ifndef HOUSEHOLDSTATE_H
#define HOUSEHOLDSTATE_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QString>

#include <memory>

class debugComponent;
class userCommands;

// What the householder pressed survives a restart or a power cut: a running
// Boost or Advance of either service (with its original end time), the
// thermostat override and, where modes are on, each service's mode (a holiday
// that ended meanwhile comes back as Auto), kept in one small file written atomically at each press.
// Presses that come faster than one write every two seconds (a remote peer
// sending a call in every answer) are gathered into the next write, so the
// card is not worn by them; the last state is always written, at the latest
// when the state object goes.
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

    static constexpr int minimumSaveGapMs = 2000;

public Q_SLOTS:
    bool save();

private:
    userCommands *m_commands;
    QString m_path;
    std::unique_ptr<debugComponent> m_debug;
    bool m_lastSaveFailed;
    // A press is taken up by the write already due, or starts one.
    void changed();
    void restoreMode(const QString &name, const QJsonObject &saved);
    QTimer m_pending;
    QElapsedTimer m_sinceSave;
};

#endif
