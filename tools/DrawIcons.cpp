// Draws the program's icons as PNG files: flat glyphs of our own, designed on
// a 32-unit grid (toolbar icons, written at 64 x 64) or a 16-unit grid (tree
// and table icons, written at 16 x 16). Run once by hand when an icon changes:
//
//     orvane-draw-icons resources
//
// writes resources/icons/*.png and resources/res/invisible.png; the PNGs are
// committed, so the build never needs this program.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A shared palette: each darker shade is the outline of the fill it is named after.
const QColor kOutline(0x3A, 0x42, 0x4E);
const QColor kBlue(0x2F, 0x6F, 0xB5);
const QColor kLightBlue(0x6F, 0xA8, 0xDC);
const QColor kPaleBlue(0xD6, 0xE6, 0xF5);
const QColor kGreen(0x2E, 0x9A, 0x47);
const QColor kRed(0xD0, 0x3B, 0x36);
const QColor kOrange(0xF0, 0x9A, 0x2A);
const QColor kDarkOrange(0xC0, 0x6E, 0x10);
const QColor kYellow(0xF2, 0xC1, 0x4E);
const QColor kDarkYellow(0xB8, 0x86, 0x1B);
const QColor kSteel(0x6B, 0x77, 0x85);
const QColor kSlate(0x4A, 0x55, 0x66);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kPaperEdge(0x8A, 0x93, 0x9F);

// Round joins and caps keep corners and line ends from looking square at 16 pixels.
QPen outlinePen(const QColor& colour, qreal width = 1.2)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// A page outline whose top-right corner is cut diagonally by `fold` units on each side.
QPainterPath foldedPage(const QRectF& r, qreal fold)
{
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    return page;
}

// The page is drawn first, then a light triangle fills the cut corner with the same pen, so it
// reads as a folded-over flap.
void drawPage(QPainter& p, const QRectF& r, qreal fold, qreal penWidth)
{
    p.setPen(outlinePen(kPaperEdge, penWidth));
    p.setBrush(kPaper);
    p.drawPath(foldedPage(r, fold));
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(0xE4, 0xE8, 0xEE));
    p.drawPath(corner);
}

// The tab covers the left 40% of the width and drops to 15% of the height; the short quad curves
// round the top corners.
QPainterPath folderBack(const QRectF& r)
{
    const qreal tab = r.width() * 0.4;
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 1.5);
    back.quadTo(r.left(), r.top(), r.left() + 1.5, r.top());
    back.lineTo(r.left() + tab - 2, r.top());
    back.lineTo(r.left() + tab + 1, r.top() + r.height() * 0.15);
    back.lineTo(r.right() - 1, r.top() + r.height() * 0.15);
    back.quadTo(r.right(), r.top() + r.height() * 0.15, r.right(), r.top() + r.height() * 0.15 + 1);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    return back;
}

// The back goes first in a 15% darker shade, then the front panel covers the lower 70%, so only
// the tab and a strip of the back show above it.
void drawFolder(QPainter& p, const QRectF& r, const QColor& body, const QColor& edge, qreal penWidth)
{
    p.setPen(outlinePen(edge, penWidth));
    p.setBrush(body.darker(115));
    p.drawPath(folderBack(r));
    QRectF front(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7);
    p.setBrush(body);
    p.drawRoundedRect(front, 1, 1);
}

QPolygonF octagon(const QPointF& centre, qreal radius)
{
    QPolygonF points;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5° and stepping 45° puts flat edges at the top, bottom and sides instead
        // of points.
        const qreal angle = (22.5 + 45.0 * i) * M_PI / 180.0;
        points << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return points;
}

void drawStop(QPainter& p, qreal size)
{
    // Pen width, radius and inner square all scale with size, so the 16- and 32-unit stop icons
    // have the same shape.
    const qreal c = size / 2;
    p.setPen(outlinePen(kRed.darker(130), size / 24));
    p.setBrush(kRed);
    p.drawPolygon(octagon(QPointF(c, c), size * 0.46));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal square = size * 0.34;
    p.drawRoundedRect(QRectF(c - square / 2, c - square / 2, square, square), size / 32, size / 32);
}

// --- Toolbar and window icons, 32-unit grid

void drawDatabase(QPainter& p)
{
    const QRectF top(6, 4, 20, 7);
    QPainterPath body;
    body.moveTo(6, 7.5);
    body.lineTo(6, 24.5);
    // Qt arc angles run counter-clockwise from 3 o'clock, so starting at 180 and sweeping 180
    // traces the lower half of the bottom rim.
    body.arcTo(QRectF(6, 21, 20, 7), 180, 180);
    body.lineTo(26, 7.5);
    body.closeSubpath();
    p.setPen(outlinePen(kBlue.darker(140)));
    p.setBrush(kBlue);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(outlinePen(kPaleBlue, 1.1));
    // drawArc takes sixteenths of a degree, hence × 16. The 200° to 340° span draws only the front
    // part of each inner band.
    p.drawArc(QRectF(6, 10.5, 20, 7), 200 * 16, 140 * 16);
    p.drawArc(QRectF(6, 16.5, 20, 7), 200 * 16, 140 * 16);
    p.setPen(outlinePen(kBlue.darker(140)));
    p.setBrush(kLightBlue);
    // The top ellipse is drawn last so it covers the upper ends of the body's sides.
    p.drawEllipse(top);
}

void drawVirtualMachine(QPainter& p)
{
    p.setPen(outlinePen(kOutline));
    p.setBrush(kSlate);
    p.drawRoundedRect(QRectF(3, 4, 26, 19), 2, 2);
    p.setBrush(kPaleBlue);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5.5, 6.5, 21, 14));
    p.setBrush(kSlate);
    // The stand under the screen, with its base drawn outlined just below it.
    p.drawPolygon(QPolygonF({QPointF(13, 23), QPointF(19, 23), QPointF(20, 27), QPointF(12, 27)}));
    p.setPen(outlinePen(kOutline));
    p.drawRoundedRect(QRectF(9, 27, 14, 2), 1, 1);
    // A machine running inside the screen.
    p.setPen(outlinePen(kBlue.darker(130), 1));
    p.setBrush(kLightBlue);
    p.drawRect(QRectF(11, 9, 12, 9));
    p.setBrush(kBlue);
    p.drawRect(QRectF(9, 11, 12, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10.5, 13, 9, 1.2));
    p.drawRect(QRectF(10.5, 15.5, 6, 1.2));
}

void drawTools(QPainter& p)
{
    const QPointF centre(16, 16);
    QPainterPath gear;
    gear.addEllipse(centre, 9, 9);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-2.6, -13.5, 5.2, 6), 1, 1);
        // Each tooth is made pointing up around the origin (y from -13.5 to -7.5), then moved to
        // the centre and turned by 45° per step before it is merged into the disc.
        gear = gear.united(QTransform().translate(16, 16).rotate(45.0 * i).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 4, 4);
    // Cutting the hole after the union makes it cross the disc and any tooth material alike.
    gear = gear.subtracted(hole);
    p.setPen(outlinePen(kSlate));
    p.setBrush(kSteel);
    p.drawPath(gear);
    p.setPen(outlinePen(QColor(0xC9, 0xD0, 0xD8), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 6.5, 6.5);
}

void drawStop32(QPainter& p)
{
    drawStop(p, 32);
}

void drawCloud(QPainter& p)
{
    QPainterPath left, middle, right, base;
    left.addEllipse(QPointF(11, 18), 6.5, 6.5);
    middle.addEllipse(QPointF(17.5, 13), 8, 8);
    right.addEllipse(QPointF(24, 18.5), 6, 6);
    base.addRoundedRect(QRectF(5, 16, 25, 9.5), 4.5, 4.5);
    // Merging the four shapes first lets the outline trace only the cloud's outside, with no inner
    // seams.
    const QPainterPath cloud = left.united(middle).united(right).united(base);
    p.setPen(outlinePen(kBlue.darker(130)));
    p.setBrush(kLightBlue);
    p.drawPath(cloud);
    // Sending the container up for analysis.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(17.5, 9.5), QPointF(23, 15.5), QPointF(19.5, 15.5), QPointF(19.5, 22),
                             QPointF(15.5, 22), QPointF(15.5, 15.5), QPointF(12, 15.5)}));
}

void drawCopy(QPainter& p)
{
    // The back page is drawn first so the front page overlaps it; the lines then sit on the front
    // page only.
    drawPage(p, QRectF(5, 3, 15, 19), 5, 1.2);
    drawPage(p, QRectF(12, 10, 15, 19), 5, 1.2);
    p.setPen(outlinePen(kBlue, 1.5));
    for (qreal y : {18.0, 21.5, 25.0})
        p.drawLine(QPointF(15, y), QPointF(24, y));
}

void drawDumpBlockstore(QPainter& p)
{
    p.setPen(outlinePen(kBlue.darker(140), 1));
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Alternating shades by row plus column gives a checkerboard of blocks.
            p.setBrush((row + col) % 2 ? kLightBlue : kBlue);
            p.drawRect(QRectF(5.5 + 7.5 * col, 2.5 + 6 * row, 6, 5));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({QPointF(14, 15), QPointF(18, 15), QPointF(18, 19.5), QPointF(22, 19.5),
                             QPointF(16, 25.5), QPointF(10, 19.5), QPointF(14, 19.5)}));
    p.setPen(outlinePen(kSlate, 2.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(4, 22);
    tray.lineTo(4, 28.5);
    tray.lineTo(28, 28.5);
    tray.lineTo(28, 22);
    p.drawPath(tray);
}

void drawFirstAid(QPainter& p)
{
    p.setPen(outlinePen(kSlate, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(11.5, 4.5, 9, 6), 2, 2);
    p.setPen(outlinePen(kRed.darker(130)));
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(3.5, 8.5, 25, 19), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(14, 11.5, 4, 13));
    p.drawRect(QRectF(9.5, 16, 13, 4));
}

void drawFolderOrange(QPainter& p)
{
    drawFolder(p, QRectF(3, 6, 26, 21), kOrange, kDarkOrange, 1.2);
}

void drawHashFiles(QPainter& p)
{
    drawPage(p, QRectF(6, 3, 20, 26), 6, 1.2);
    p.setPen(outlinePen(kBlue, 2));
    p.drawLine(QPointF(14, 11), QPointF(12.5, 24));
    p.drawLine(QPointF(19.5, 11), QPointF(18, 24));
    p.drawLine(QPointF(10, 15), QPointF(22.5, 15));
    p.drawLine(QPointF(9.5, 20), QPointF(22, 20));
}

void drawPartition(QPainter& p)
{
    const QRectF bar(3, 10, 26, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The three segments are 11, 9 and the remaining 6 units wide; the white lines then separate
    // them at 11 and 20.
    p.drawRect(QRectF(bar.left(), bar.top(), 11, bar.height()));
    p.setBrush(kGreen);
    p.drawRect(QRectF(bar.left() + 11, bar.top(), 9, bar.height()));
    p.setBrush(kOrange);
    p.drawRect(QRectF(bar.left() + 20, bar.top(), bar.width() - 20, bar.height()));
    p.setPen(outlinePen(Qt::white, 1.5));
    p.drawLine(QPointF(bar.left() + 11, bar.top()), QPointF(bar.left() + 11, bar.bottom()));
    p.drawLine(QPointF(bar.left() + 20, bar.top()), QPointF(bar.left() + 20, bar.bottom()));
    p.setPen(outlinePen(kOutline, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bar, 1.5, 1.5);
    p.setPen(outlinePen(kSlate, 1.2));
    // The ticks mark the bar's ends and both segment borders: 3, 3 + 11, 3 + 20 and 3 + 26.
    for (qreal x : {3.0, 14.0, 23.0, 29.0})
        p.drawLine(QPointF(x, 24.5), QPointF(x, 27));
}

void drawSave(QPainter& p)
{
    QPainterPath body;
    body.moveTo(4, 5.5);
    body.quadTo(4, 4, 5.5, 4);
    body.lineTo(23.5, 4);
    body.lineTo(28, 8.5);
    body.lineTo(28, 26.5);
    body.quadTo(28, 28, 26.5, 28);
    body.lineTo(5.5, 28);
    body.quadTo(4, 28, 4, 26.5);
    body.closeSubpath();
    p.setPen(outlinePen(kBlue.darker(150)));
    p.setBrush(kBlue);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC9, 0xD0, 0xD8));
    p.drawRect(QRectF(9, 4.6, 13, 8));
    p.setBrush(kSlate);
    p.drawRect(QRectF(17, 6, 3, 5));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(7.5, 16, 17, 10.5), 1, 1);
    p.setPen(outlinePen(kPaperEdge, 1));
    p.drawLine(QPointF(10, 19.5), QPointF(22, 19.5));
    p.drawLine(QPointF(10, 23), QPointF(22, 23));
}

void drawBackupStorage(QPainter& p)
{
    for (qreal top : {4.0, 13.0}) {
        p.setPen(outlinePen(kOutline));
        p.setBrush(kSlate);
        p.drawRoundedRect(QRectF(3, top, 22, 7.5), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x7F, 0xE0, 0x8F));
        p.drawEllipse(QPointF(7, top + 3.75), 1.3, 1.3);
        p.setBrush(QColor(0x9A, 0xA5, 0xB3));
        p.drawRect(QRectF(11, top + 3, 10, 1.5));
    }
    // A green badge with a circling arrow: a copy kept safe.
    p.setPen(outlinePen(Qt::white, 1.5));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(22.5, 22.5), 8, 8);
    p.setPen(outlinePen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // A 270° arc from 100° leaves a gap near the top, where the white triangle acts as the
    // arrowhead.
    p.drawArc(QRectF(18, 18, 9, 9), 100 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(20.5, 15.5), QPointF(25, 18.2), QPointF(20.5, 21)}));
}

// --- Tree and table icons, 16-unit grid

void drawStop16(QPainter& p)
{
    drawStop(p, 16);
}

void drawSymbolFile(QPainter& p)
{
    // Half-pixel coordinates keep one-pixel lines sharp at 16 x 16.
    drawPage(p, QRectF(3.5, 1.5, 9, 13), 3, 1);
    p.setPen(outlinePen(kBlue, 1));
    for (qreal y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

void drawSymbolFolder(QPainter& p)
{
    drawFolder(p, QRectF(1.5, 2.5, 13, 11), kYellow, kDarkYellow, 1);
}

void drawCheckGood(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(outlinePen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // The three points form a tick inside the 7-unit circle; the 2-unit pen makes it readable at
    // 16 pixels.
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.3)}));
}

void drawCheckBad(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(outlinePen(Qt::white, 2));
    p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
    p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
}

void drawNothing(QPainter&)
{
}

// path is relative to the output directory, size is the written width and height in pixels, and
// grid is the unit space that draw works in.
struct Icon {
    const char* path;
    int size;
    int grid;
    std::function<void(QPainter&)> draw;
};

const std::vector<Icon>& icons()
{
    // Built once on the first call; the order only sets the order of writing.
    static const std::vector<Icon> all = {
        {"icons/check_bad.png", 16, 16, drawCheckBad},
        {"icons/check_good.png", 16, 16, drawCheckGood},
        {"icons/cloud.png", 64, 32, drawCloud},
        {"icons/copy.png", 64, 32, drawCopy},
        {"icons/database.png", 64, 32, drawDatabase},
        {"icons/dumpblockstore.png", 64, 32, drawDumpBlockstore},
        {"icons/first_aid.png", 64, 32, drawFirstAid},
        {"icons/folder_orange.png", 64, 32, drawFolderOrange},
        {"icons/hashfiles.png", 64, 32, drawHashFiles},
        {"icons/partition.png", 64, 32, drawPartition},
        {"icons/save.png", 64, 32, drawSave},
        {"icons/stop.png", 64, 32, drawStop32},
        {"icons/stop16.png", 16, 16, drawStop16},
        {"icons/symbolfile.png", 16, 16, drawSymbolFile},
        {"icons/symbolfolder.png", 16, 16, drawSymbolFolder},
        {"icons/tools.png", 64, 32, drawTools},
        {"icons/veeam.png", 64, 32, drawBackupStorage},
        {"icons/vm.png", 64, 32, drawVirtualMachine},
        // A transparent spacer for rows that carry no icon.
        {"res/invisible.png", 16, 16, drawNothing},
    };
    return all;
}

bool writeIcon(const QDir& root, const Icon& icon)
{
    // Filled transparent so every pixel left undrawn stays clear; invisible.png depends on this,
    // since drawNothing draws nothing.
    QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps grid units to pixels: 64 / 32 = 2 for toolbar icons and 16 / 16 = 1 for tree icons.
    painter.scale(qreal(icon.size) / icon.grid, qreal(icon.size) / icon.grid);
    icon.draw(painter);
    // Painting has to be ended before the image is saved.
    painter.end();
    const QString path = root.filePath(QString::fromLatin1(icon.path));
    // mkpath makes icons/ or res/ under the root as needed. Either that failing or the save
    // failing stops the run.
    if (!root.mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 is for wrong usage; 1 is for a write failure.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const Icon& icon : icons()) {
        // Stops at the first icon that cannot be written, and the icons already written stay on
        // disk.
        if (!writeIcon(root, icon))
            return 1;
    }
    return 0;
}
