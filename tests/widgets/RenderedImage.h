#pragma once
// A widget painted into an image, with the pixel checks the widget tests share.

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace orvane::testing {

QImage RenderWidget(QWidget& widget);

// `over` composited onto `background`, as the painter blends a translucent fill.
QColor Blend(const QColor& background, const QColor& over);

// True when every channel is within `tolerance` of the expected colour.
bool SameColour(const QColor& actual, const QColor& expected, int tolerance = 2);

// True when some pixel of `area` is clearly darker than a light background.
bool HasInk(const QImage& image, const QRect& area);

} // namespace orvane::testing
