#ifndef ALARMTEXTS_H
#define ALARMTEXTS_H

#include <QString>

// What each alarm means to the householder and what to do about it, in one
// table beside the registry. The registry's own short texts stay as they are
// for the log, alarmText and telemetry; these are for the screen and alarmAdvice.
namespace alarmTexts
{

struct entry {
    // What is wrong, in plain words.
    QString text;
    // What to do.
    QString advice;
    // Heating or hot water is held off while it stands; otherwise it only
    // informs, and the screen shows it as a notice once it has been seen.
    bool stopsHeating = true;
};

// `name` as raised (LowPressure, Card1Offline, ...), with the registry's text
// and the place it was raised for (a card's name, may be empty). An alarm the
// table does not know keeps its own text and is taken as serious.
entry describe(const QString &name, const QString &text, const QString &place);

} // namespace alarmTexts

#endif
