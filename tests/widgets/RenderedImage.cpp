/*
 * Paints a widget into an image and gives the widget tests their pixel checks. Blend predicts the
 * colour a translucent fill leaves over a known background, SameColour compares colours channel by
 * channel within a tolerance, and HasInk looks for a dark pixel in an area. RenderWidget is called
 * first; the other helpers read its image or colours taken from it.
 */
#include "RenderedImage.h"

#include <QWidget>

#include <cstdlib>

namespace orvane::testing {

QImage RenderWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // The image is filled white first so areas the widget leaves unpainted read as a light
    // background to HasInk.
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

QColor Blend(const QColor& background, const QColor& over)
{
    const int a = over.alpha();
    // Adding 127 before dividing by 255 rounds to nearest. For example fg 0 over bg 255 at alpha
    // 128 gives (0 + 255·127 + 127) / 255 = 127.
    auto channel = [a](int bg, int fg) { return (fg * a + bg * (255 - a) + 127) / 255; };
    return QColor(channel(background.red(), over.red()), channel(background.green(), over.green()),
                  channel(background.blue(), over.blue()));
}

bool SameColour(const QColor& actual, const QColor& expected, int tolerance)
{
    // Alpha is ignored, so only the visible RGB is compared.
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

bool HasInk(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Any pixel with a grey value below 160 counts as ink. Both edges of the area are
            // inclusive, so the area must lie inside the image.
            if (qGray(image.pixel(x, y)) < 160)
                return true;
        }
    }
    return false;
}

} // namespace orvane::testing
