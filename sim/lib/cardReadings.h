#ifndef CARDREADINGS_H
#define CARDREADINGS_H

#include <QtGlobal>

// What one relay/measurement card measures at a moment, in the card's own
// units; index 0 is channel 1. A status byte of 0xFF marks a channel with no
// sensor connected.
struct cardReadings {
    float pressure[2] = { 0.0f, 0.0f };
    quint8 pressureStatus[2] = { 0xFF, 0xFF };
    float flow[2] = { 0.0f, 0.0f };
    bool sense[2] = { false, false };
    float current[2] = { 0.0f, 0.0f };
};

#endif
