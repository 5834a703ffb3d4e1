#ifndef TOUCHSCREEN_H
#define TOUCHSCREEN_H

class QComboBox;
class QPushButton;
class QString;
class QWidget;

// Sizes and looks that keep controls usable with a finger on the 800 x 480 touch screen.
namespace touchScreen
{

// The least height of anything a householder or installer presses.
constexpr int minimumHeight = 44;
// A fingertip on the panel (9 mm is about 47 px): the size of targets where the layout has room.
constexpr int roomySize = 48;

// Tabs as tall as a fingertip, and wide enough to hit beside each other.
constexpr int tabMinimumWidth = 80;

// A check box whose dynamic property of this name is true gets an indicator a
// finger can hit instead of the style's small one.
constexpr const char *largeIndicator = "touchLargeIndicator";
// The inside of that indicator; its white outline comes on top.
constexpr int largeIndicatorSize = 22;
constexpr int largeIndicatorBorder = 2;

// A push button's dynamic property of this name (a QColor) replaces the grey of
// its checked state, for buttons whose choice must stand out.
constexpr const char *checkedColour = "touchCheckedColour";

// Before the application exists: lays every window out in pixels, whatever the
// dpi the screen reports (a 7-inch 800 x 480 panel says about 133), so that the
// fonts given in points and the style's spacings do not push the window off it.
void fixPixels();

// The height of one item of an open drop-down list: a fingertip is about 9 mm,
// some 47 pixels on the 7-inch panel.
constexpr int listItemHeight = 48;

// Gives the drop-down list of `combo` items a finger can pick.
void fingerSizedItems(QComboBox *combo);

// A push button named `name` (so a test can find it) and a finger tall.
QPushButton *button(const QString &text, const QString &name);

// Gives the application the screen's look, the touch style with white text on
// black, and the window and everything in it the 14 pixel font. Charts drawn
// in a scene keep the application's own font.
void applyLook(QWidget *window);

} // namespace touchScreen

#endif
