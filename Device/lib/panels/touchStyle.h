#ifndef TOUCHSTYLE_H
#define TOUCHSTYLE_H

#include <QProxyStyle>

// Fusion with the touch screen's controls: outlined push buttons and tabs that
// read at least 3:1 against the black background (rgb(150,150,150) is 7:1),
// tabs as tall as a fingertip and, for check boxes that ask for it, a large
// indicator. Drawn here rather than by style sheets, whose engine costs the
// idle controller memory and CPU on every widget.
class touchStyle : public QProxyStyle
{
    Q_OBJECT

public:
    touchStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    int pixelMetric(
        PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
};

#endif
