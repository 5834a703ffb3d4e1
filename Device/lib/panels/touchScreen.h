#ifndef TOUCHSCREEN_H
#define TOUCHSCREEN_H

// Sizes that keep controls usable with a finger on the 800 x 480 touch screen.
namespace touchScreen
{

// The least height of anything a householder or installer presses.
constexpr int minimumHeight = 44;

// Outlines and text of every control at least 3:1 against the black background
// (rgb(150,150,150) is 7:1, white 21:1), and tabs as tall as a fingertip.
constexpr const char *controlStyle = "QPushButton { border: 2px solid rgb(150, 150, 150); border-radius: 4px; "
                                     "padding: 2px 8px; }"
                                     "QPushButton:pressed, QPushButton:checked { background-color: rgb(70, 70, 70); }"
                                     "QPushButton:disabled { color: rgb(150, 150, 150); }"
                                     "QTabWidget::pane { border: 2px solid rgb(150, 150, 150); }"
                                     "QTabBar::tab { min-height: 44px; min-width: 80px; padding: 0px 8px; "
                                     "border: 2px solid rgb(150, 150, 150); border-bottom: none; }"
                                     "QTabBar::tab:selected { background-color: rgb(70, 70, 70); }";

} // namespace touchScreen

#endif
