/*
 * Draws buttons, tabs, frames and large check box indicators with plain painter calls and leaves
 * what it does not handle to the Fusion style it wraps. Qt asks for sizes through pixelMetric and
 * sizeFromContents, for positions through subElementRect and for painting through drawControl and
 * drawPrimitive. These answers must agree, so they share the border and padding constants below.
 * Dynamic properties on the widget select the large indicator and the checked colour of a button;
 * the style itself keeps no state between calls.
 */
#include "touchStyle.h"

#include <QGroupBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

#include "touchScreen.h"

namespace
{

const QColor outline(150, 150, 150);
// Also fills the selected tab, and checked buttons that bring no colour of their own.
const QColor pressed(70, 70, 70);
// Disabled button texts are the outline's grey: still 7:1, but plainly off.
const QColor disabledText = outline;
const int border = 2;
// Must not be less than border, since the inner corner radius is the difference of the two.
const int buttonRadius = 4;
const int buttonPaddingX = 8;
const int buttonPaddingY = 2;
const int tabPaddingX = 8;
// Between a group box's title and the top of its frame.
const int groupBoxTitleGap = 3;

// A null widget and an unset property, whose invalid variant converts to false, both mean the
// ordinary indicator.
bool hasLargeIndicator(const QWidget *widget)
{
    return widget && widget->property(touchScreen::largeIndicator).toBool();
}

QColor buttonFill(const QStyleOption *option, const QWidget *widget)
{
    // Checked is tested before sunken, so a checked button keeps its own colour while it is held
    // down.
    if (option->state & QStyle::State_On) {
        const QVariant own = widget ? widget->property(touchScreen::checkedColour) : QVariant();
        // An unset property gives an invalid variant, which cannot convert to QColor, so the grey
        // is used.
        return own.canConvert<QColor>() ? own.value<QColor>() : pressed;
    }
    if (option->state & QStyle::State_Sunken)
        return pressed;
    return option->palette.color(QPalette::Button);
}

// The outline is the outer rounded rectangle minus the inner one, filled rather than stroked, so
// it stays wholly inside option->rect. The inner radius is 4 - 2 = 2, which keeps the ring 2
// pixels wide round the corners too.
void drawButton(const QStyleOption *option, QPainter *painter, const QWidget *widget)
{
    const QRectF outer(option->rect);
    const QRectF inner = outer.adjusted(border, border, -border, -border);
    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, buttonRadius, buttonRadius);
    QPainterPath innerPath;
    innerPath.addRoundedRect(inner, buttonRadius - border, buttonRadius - border);
    // Without save and restore, the antialiasing hint and the missing pen would carry over to
    // whatever is drawn next with this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->fillPath(innerPath, buttonFill(option, widget));
    painter->fillPath(outerPath.subtracted(innerPath), outline);
    painter->restore();
}

// Left, top and right outlined, open towards the pane below.
void drawTab(const QStyleOption *option, QPainter *painter)
{
    const QRect r = option->rect;
    // Filled first, so that the outlines are painted over it.
    if (option->state & QStyle::State_Selected)
        painter->fillRect(r, pressed);
    painter->fillRect(QRect(r.left(), r.top(), border, r.height()), outline);
    painter->fillRect(QRect(r.left(), r.top(), r.width(), border), outline);
    // QRect::right() is the last column inside the rectangle, hence the + 1: for a tab 100 wide at
    // 0 it is 99, and the strip starts at 98 and covers columns 98 and 99.
    painter->fillRect(QRect(r.right() - border + 1, r.top(), border, r.height()), outline);
}

// Four strips inside r. They overlap at the corners, which does not show with an opaque colour but
// would with a translucent one.
void drawFrame(const QRect &r, int width, const QColor &colour, QPainter *painter)
{
    painter->fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.top(), width, r.height()), colour);
    painter->fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), colour);
}

// White outline, filled white when checked.
void drawLargeIndicator(const QStyleOption *option, QPainter *painter)
{
    const int width = touchScreen::largeIndicatorBorder;
    drawFrame(option->rect, width, Qt::white, painter);
    if (option->state & QStyle::State_On)
        painter->fillRect(option->rect.adjusted(width, width, -width, -width), Qt::white);
}

// Fusion's group-box frame: a faint rounded outline one pixel inside the
// rectangle. Drawn here because Fusion draws it from a picture read by file
// name, which makes Qt load every image-format plugin (JPEG, GIF, ICO and
// their libraries) to ask whether it reads the file first.
void drawGroupBoxFrame(const QRect &frame, QPainter *painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(117, 117, 117, 50), 1));
    painter->setBrush(Qt::NoBrush);
    // The half pixels centre the 1-pixel pen on whole pixels: a left edge at 1.5 covers column 1
    // exactly, where a whole number would smear it over two columns.
    painter->drawRoundedRect(QRectF(frame).adjusted(1.5, 1.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
touchStyle::touchStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

void touchStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_FrameTabWidget:
        drawFrame(option->rect, border, outline, painter);
        return;
    case PE_FrameGroupBox: {
        // Below the title, as Fusion places it.
        const auto *box = qobject_cast<const QGroupBox *>(widget);
        // Only an uncheckable box with an empty title gets no title space. Otherwise the taller of
        // indicator and text counts: with an indicator of 14 and a text height of 16, the frame
        // starts 16 + 3 = 19 pixels down.
        const int titleHeight = box && !box->isCheckable() && box->title().isEmpty()
            ? 0
            : qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height());
        drawGroupBoxFrame(option->rect.adjusted(0, titleHeight + groupBoxTitleGap, 0, 0), painter);
        return;
    }
    case PE_FrameTabBarBase:
        // The pane's outline is the base.
        return;
    case PE_IndicatorCheckBox:
        if (hasLargeIndicator(widget)) {
            drawLargeIndicator(option, painter);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void touchStyle::drawControl(
    ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case CE_PushButtonBevel:
        drawButton(option, painter, widget);
        return;
    case CE_PushButtonLabel:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // The caller's option is const, so the disabled text colour is set in a copy, and
            // Fusion then draws the label from that.
            QStyleOptionButton label = *button;
            label.palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        break;
    // Drawn whole, so the label takes the rectangle given below.
    case CE_CheckBox:
        if (const auto *box = qstyleoption_cast<const QStyleOptionButton *>(option); box && hasLargeIndicator(widget)) {
            QStyleOptionButton part = *box;
            // Both rectangles are worked out from the untouched box, because part.rect has already
            // been narrowed to the indicator by the time the label's is needed.
            part.rect = subElementRect(SE_CheckBoxIndicator, box, widget);
            drawLargeIndicator(&part, painter);
            part.rect = subElementRect(SE_CheckBoxContents, box, widget);
            // Called through proxy(), so that a style wrapped around this one can still override
            // the label.
            proxy()->drawControl(CE_CheckBoxLabel, &part, painter, widget);
            return;
        }
        break;
    case CE_TabBarTabShape:
        drawTab(option, painter);
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int touchStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        // 22 + 2 * 2 = 26 pixels each way: drawLargeIndicator takes its outline from the
        // rectangle, and 22 remain inside.
        if (hasLargeIndicator(widget))
            return touchScreen::largeIndicatorSize + 2 * touchScreen::largeIndicatorBorder;
        break;
    // The tab's size comes whole from sizeFromContents, and tabs and pane
    // meet edge to edge without shifting.
    case PM_TabBarTabHSpace:
    case PM_TabBarTabVSpace:
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseOverlap:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
        return 0;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize touchStyle::sizeFromContents(
    ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    switch (type) {
    case CT_PushButton:
        // The counterpart of SE_PushButtonContents: contents of 50 x 20 give a button of 70 x 28,
        // and taking 10 pixels off each side and 4 off top and bottom gives the label its 50 x 20
        // back.
        return size + QSize(2 * (border + buttonPaddingX), 2 * (border + buttonPaddingY));
    case CT_TabBarTab:
        // The least size applies before outline and padding are added: contents of 50 x 20 become
        // 80 x 44, then 100 x 46. The height gets one border only, as a tab has no bottom outline.
        return size.expandedTo(QSize(touchScreen::tabMinimumWidth, touchScreen::minimumHeight))
            + QSize(2 * (border + tabPaddingX), border);
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect touchStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents:
        return option->rect.adjusted(
            border + buttonPaddingX, border + buttonPaddingY, -(border + buttonPaddingX), -(border + buttonPaddingY));
    // The label centred below the top outline and inside the side ones.
    case SE_TabBarTabText:
        return option->rect.adjusted(border + tabPaddingX, border, -(border + tabPaddingX), 0);
    // The label a full spacing clear of the large indicator.
    case SE_CheckBoxContents:
        if (hasLargeIndicator(widget)) {
            const QRect indicator = subElementRect(SE_CheckBoxIndicator, option, widget);
            // For a left-to-right box 200 wide at 0, with the indicator 26 wide at 0 and a spacing
            // of 6, left is 32 and the label's width is 199 - 32 + 1 = 168, up to the last column.
            const int left = indicator.x() + indicator.width() + pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
            return visualRect(option->direction, option->rect,
                QRect(left, option->rect.y(), option->rect.right() - left + 1, option->rect.height()));
        }
        break;
    case SE_TabWidgetTabContents:
        // The pane less the outline drawn for PE_FrameTabWidget, so that the page does not cover
        // it.
        return QProxyStyle::subElementRect(SE_TabWidgetTabPane, option, widget)
            .adjusted(border, border, -border, -border);
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}
