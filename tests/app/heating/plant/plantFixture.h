#ifndef PLANTFIXTURE_H
#define PLANTFIXTURE_H

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "alarmRegistry.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"

// What a protection needs around it in a test: a clock the test moves, a log
// that keeps every line, and the alarms of a store.
struct plantFixture {
    qint64 now = 0;
    std::unique_ptr<datastore> store = std::make_unique<datastore>();
    debugComponent debug;
    captureDebugClient capture;

    plantFixture()
    {
        store->setClock([this]() { return now; });
        debug.configure(QStringLiteral("Control Logic"), 10002, -1);
        debug.registerWithClient(&capture);
    }
    std::function<qint64()> clock()
    {
        return [this]() { return now; };
    }
    alarmRegistry *alarms() { return &store->alarms(); }
    QString alarmText() const { return store->query(QStringLiteral("alarmText")).toString(); }
};

// "BBBPP-" as "B3 P2 -1": long traces stay readable in the tables.
inline QString runs(const QString &trace)
{
    QStringList out;
    for (int i = 0; i < trace.size();) {
        int j = i;
        while (j < trace.size() && trace.at(j) == trace.at(i))
            ++j;
        out.append(trace.at(i) + QString::number(j - i));
        i = j;
    }
    return out.join(QLatin1Char(' '));
}

#endif
