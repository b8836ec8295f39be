// The data map: how many cells fit, which page shows, which colour a cell gets.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "DataMap.h"
#include "DataMapPage.h"
#include "DataMapStyle.h"
#include "MapLegend.h"
#include "RenderedImage.h"
#include "DataMapView.h"

namespace {

using orvane::testing::Blend;
using orvane::testing::RenderWidget;
using orvane::testing::SameColour;

// A map of `length` MiB with the given cells marked.
struct MarkedMap {
    explicit MarkedMap(quint64 length) { map.Allocate(length << 20); }
    MarkedMap& mark(quint64 index, uint8_t bits)
    {
        map.Mark(index << 20, bits);
        return *this;
    }
    orvane::DataMap map;
};

void feed(DataMapView& widget, const orvane::DataMap& map, quint64 current)
{
    widget.setMapLength(map.Length());
    widget.setMapBytes(&map);
    widget.setCurrent(current);
}

// Inside cell i of a 600-pixel-wide widget (60 cells a row), clear of its outline.
QPoint cellInside(int i) { return QPoint((i % 60) * 10 + 3, (i / 60) * 14 + 5); }
// The same at a scale: a map that fits with room to spare is drawn larger.
QPoint cellInside(int i, int scale)
{
    return QPoint(orvane::DataMapPage::ScaledX(i, 600, scale) + 3 * scale,
                  orvane::DataMapPage::ScaledY(i, 600, scale) + 5 * scale);
}

// The colours come from the one table the window, its key and the picture share.
QColor keyColour(size_t entry, bool outline = false)
{
    const orvane::MapCellStyle style = orvane::DataMapStyle::Legend().at(entry).style;
    const orvane::MapColour c = outline ? style.pen : style.brush;
    return QColor(c.r, c.g, c.b, c.a);
}

// The gap right of cell 0, where nothing is drawn.
const QPoint kGap(8, 5);

const QColor kEmpty = keyColour(0);
const QColor kScanned = keyColour(1);
const QColor kData = keyColour(2);
const QColor kBlockstorePage = keyColour(3);
const QColor kBankHeader = keyColour(4);

QStringList statusTexts(const DataMapView& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

TEST(MapDisplay, StatusBarShowsTheCurrentBlockAndTheCellsDrawn)
{
    DataMapView widget;
    widget.resize(600, 300);
    widget.setCurrent(2600);
    RenderWidget(widget);

    EXPECT_EQ(widget.cellCount(), 1200) << "60 columns by the 20 rows that are drawn";
    EXPECT_EQ(statusTexts(widget), QStringList({"Current Block:", "2600", "Displayed Blocks:", "0"}))
        << "no map: no block of it is shown";
    for (int i : {1, 3}) {
        const QLabel* value = widget.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)[i];
        EXPECT_EQ(value->minimumWidth(), 100);
        EXPECT_EQ(value->frameStyle(), QFrame::Panel | QFrame::Sunken);
    }
}

// The count is the map's cells on the page drawn: a whole page, the last
// page's rest, or a map smaller than a page.
TEST(MapDisplay, DisplayedBlocksAreTheCellsOfThePageDrawn)
{
    struct Case { quint64 length; quint64 current; int displayed; };
    const Case cases[] = {{5000, 2600, 1200}, {5000, 4999, 200}, {5000, 5000, 200}, {6, 6, 6}, {1200, 0, 1200}};
    for (const Case& c : cases) {
        MarkedMap marked(c.length);
        DataMapView widget;
        widget.resize(600, 300);
        feed(widget, marked.map, c.current);
        RenderWidget(widget);
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.current);
        EXPECT_EQ(widget.displayedCount(), c.displayed);
        EXPECT_EQ(statusTexts(widget).value(3), QString::number(c.displayed));
    }
}

// Each colour of the map has its word beside it, drawn as the map draws it.
TEST(MapDisplay, LegendNamesEachColourInTheMapsOwnColours)
{
    DataMapView widget;
    widget.resize(900, 300);
    widget.show();
    QApplication::processEvents();
    const MapLegend* legend = widget.legend();
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    QStringList texts;
    for (const QLabel* label : legend->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    EXPECT_EQ(texts, QStringList({"Not read", "Scanned", "Data block", "Blockstore metadata", "Bank header"}));

    const QColor background(Qt::white);
    const struct { uint8_t bits; QColor inside; } swatches[] = {
        {0x00, kEmpty},
        {0x01, kScanned},
        {0x40, Blend(background, kData)},
        {0x20, Blend(background, kBlockstorePage)},
        {0x08, Blend(background, kBankHeader)},
    };
    for (const auto& swatch : swatches) {
        const QImage image = MapLegend::swatch(swatch.bits, background).toImage();
        EXPECT_EQ(image.size(), QSize(8, 12));
        EXPECT_TRUE(SameColour(image.pixelColor(3, 5), swatch.inside)) << int(swatch.bits);
    }
}

TEST(MapDisplay, EmptyMapDrawsTwentyRowsOfSixtyEightByTwelveCells)
{
    DataMapView widget;
    widget.resize(600, 300);
    const QImage image = RenderWidget(widget);
    const QColor background = image.pixelColor(kGap);

    EXPECT_TRUE(SameColour(image.pixelColor(cellInside(0)), kEmpty));
    EXPECT_TRUE(SameColour(image.pixelColor(7, 11), keyColour(0, true)));   // outline corner
    EXPECT_TRUE(SameColour(image.pixelColor(3, 12), background));
    EXPECT_TRUE(SameColour(image.pixelColor(cellInside(1199)), kEmpty));        // row 20 starts at y = 266
}

TEST(MapDisplay, CurrentIndexPicksThePage)
{
    MarkedMap marked(5000);
    marked.mark(2399, 0x40).mark(2400, 0x49);
    DataMapView widget;
    widget.resize(600, 300);
    feed(widget, marked.map, 2600);
    const QImage image = RenderWidget(widget);
    const QColor background = image.pixelColor(kGap);

    EXPECT_EQ(widget.pageIndex(), 2u);
    EXPECT_EQ(widget.firstIndex(), 2400u) << "pages of 1200 cells: no cell is left off a page";
    EXPECT_TRUE(SameColour(image.pixelColor(cellInside(0)), Blend(background, kBankHeader)));
    EXPECT_TRUE(SameColour(image.pixelColor(cellInside(1)), kEmpty));
}

TEST(MapDisplay, CellColourFollowsTheLastMatchingBit)
{
    const uint8_t bytes[] = {0x00, 0x01, 0x41, 0x61, 0x29, 0x49};
    MarkedMap marked(6);
    for (quint64 i = 0; i < 6; ++i)
        marked.mark(i, bytes[i]);
    DataMapView widget;
    widget.resize(600, 300);
    // The engine may stand on the spare cell just past the end.
    feed(widget, marked.map, 6);
    const QImage image = RenderWidget(widget);
    // Six cells fill the view: they are drawn at the largest scale.
    const int scale = orvane::DataMapPage::ScaleToFill(6, 600, 300);
    const QColor background = image.pixelColor(kGap.x() * scale + 2, kGap.y() * scale);

    const QColor expected[] = {kEmpty, kScanned, Blend(background, kData), Blend(background, kBlockstorePage),
                               Blend(background, kBankHeader), Blend(background, kBankHeader)};
    EXPECT_EQ(scale, orvane::DataMapPage::kMaxScale);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(SameColour(image.pixelColor(cellInside(i, scale)), expected[i])) << i;
    // A map shorter than a page draws its own cells and nothing after them.
    EXPECT_TRUE(SameColour(image.pixelColor(cellInside(6, scale)), background));
    EXPECT_EQ(widget.pageIndex(), 0u);
}

TEST(MapDisplay, WidgetTooSmallForOneCellDrawsNothing)
{
    MarkedMap marked(10);
    DataMapView widget;
    widget.resize(9, 13);
    feed(widget, marked.map, 5);
    RenderWidget(widget);
    EXPECT_EQ(widget.cellCount(), 0);
    EXPECT_EQ(widget.pageIndex(), 0u);
}

} // namespace
