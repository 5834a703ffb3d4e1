#ifndef TOUCHSCREEN_H
#define TOUCHSCREEN_H

// Sizes that keep controls usable with a finger on the 800 x 480 touch screen.
namespace touchScreen {

// The least height of anything a householder or installer presses.
constexpr int minimumHeight = 44;

} // namespace touchScreen

#endif
