/*
 * Fits the widgets to a touch screen: taller rows and buttons, white text on black, sizes in fixed
 * pixels. fixPixels() must run before the application object is created, because Qt reads those
 * attributes at that point. applyLook() sets the style and palette for the whole application, but
 * the font only on the given window, whose children inherit it.
 */
#include "touchScreen.h"

#include <QApplication>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "touchStyle.h"

namespace
{

class fingerItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Width 0 leaves the width as it was; only a row lower than listItemHeight grows.
        return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, touchScreen::listItemHeight));
    }
};

} // namespace

void touchScreen::fingerSizedItems(QComboBox *combo)
{
    // A combo box does not take ownership of its delegate, so making it the parent is what gets
    // the delegate deleted.
    combo->setItemDelegate(new fingerItemDelegate(combo));
}

void touchScreen::fixPixels()
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
}

QPushButton *touchScreen::button(const QString &text, const QString &name)
{
    // Created without a parent: the caller owns it until a layout or parent widget takes it.
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setMinimumHeight(minimumHeight);
    return button;
}

void touchScreen::applyLook(QWidget *window)
{
    QApplication::setStyle(new touchStyle());
    // The style's own palette with the surfaces black and every text white,
    // disabled text too: a greyed label would be hard to read on the black.
    QPalette palette = QApplication::style()->standardPalette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
            palette.setColor(group, role, Qt::black);
        for (QPalette::ColorRole role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
            palette.setColor(group, role, Qt::white);
    }
    QApplication::setPalette(palette);
    QFont font = window->font();
    font.setPixelSize(14);
    window->setFont(font);
}
