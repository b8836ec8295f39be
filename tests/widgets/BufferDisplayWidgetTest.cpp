// The preview panel: what a load keeps, where a move may go, how the wheel steps.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "BufferDisplay.h"
#include "BufferDisplayWidget.h"
#include "RenderedImage.h"

namespace {

using orvane::testing::HasInk;
using orvane::testing::RenderWidget;
using orvane::testing::SameColour;

// Byte i holds i % 251, so a window's first byte tells where it starts.
std::vector<uint8_t> numbered(int length)
{
    std::vector<uint8_t> bytes(size_t(length), 0);
    for (int i = 0; i < length; ++i)
        bytes[size_t(i)] = uint8_t(i % 251);
    return bytes;
}

QRect hexCell(int index)
{
    const int x = 106 + 24 * (index % 16);
    const int y = 42 + 16 * (index / 16);
    return QRect(x, y - 12, 18, 14);
}

QRect textCell(int index)
{
    const int x = 500 + 8 * (index % 16);
    const int y = 42 + 16 * (index / 16);
    return QRect(x, y - 12, 8, 14);
}

TEST(BufferDisplayWidget, ShorterLoadDrawsNothingOfTheLongerOneBefore)
{
    const std::vector<uint8_t> full(4096, 0x4D);
    std::vector<uint8_t> longer = full;
    std::copy_n("INDX", 4, longer.begin() + 512);
    BufferDisplayWidget widget;
    widget.resize(900, 400);
    widget.setData(longer.data(), int(longer.size()));
    widget.setData(full.data(), 100);

    const BufferDisplay& display = *widget.display();
    EXPECT_EQ(display.dataLength(), 100u);
    EXPECT_TRUE(display.rowSignatures(512).isEmpty());

    // The display fills the panel's left part from its corner, so cells sit where they do on the display.
    const QImage image = RenderWidget(widget);
    // Nothing is selected: every byte drawn is drawn in black.
    for (int index : {0, 1, 50, 99}) {
        EXPECT_TRUE(HasInk(image, hexCell(index))) << index;
        EXPECT_TRUE(HasInk(image, textCell(index))) << index;
    }
    for (int index : {100, 101, 150, 255}) {
        EXPECT_FALSE(HasInk(image, hexCell(index))) << index;
        EXPECT_FALSE(HasInk(image, textCell(index))) << index;
    }
}

// A panel laid out at a known size: 23 whole rows show.
void layOut(BufferDisplayWidget& widget)
{
    widget.resize(900, 400);
    widget.show();
    QApplication::processEvents();
}

constexpr int kLast = -1;   // the furthest position: the last rows fill the display

struct MoveCase {
    qlonglong offset;
    int position;   // or kLast
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << "MoveBuffer(" << c.offset << ")";
}

class MoveBufferTest : public ::testing::TestWithParam<MoveCase> {};

// Wherever it moves, the window starts on a row and the offsets printed stay
// those of the data's own base.
TEST_P(MoveBufferTest, StaysInsideTheLoadedDataOnRowBoundaries)
{
    const std::vector<uint8_t> data = numbered(5000);
    BufferDisplayWidget widget;
    layOut(widget);
    ASSERT_EQ(widget.display()->visibleRows(), 23);
    widget.setBaseOffset(0x7000000);
    widget.setData(data.data(), int(data.size()));
    EXPECT_EQ(widget.lastPosition(), (313 - 23) * 16);

    widget.MoveBuffer(GetParam().offset);

    const int position = GetParam().position == kLast ? widget.lastPosition() : GetParam().position;
    EXPECT_EQ(widget.position(), position);
    EXPECT_EQ(widget.display()->baseOffset(), 0x7000000u + quint64(position));
    EXPECT_EQ(widget.display()->dataLength(), quint64(std::min(4096, 5000 - position)));
    EXPECT_EQ(widget.display()->windowBytes()[0], data[size_t(position)]);
    EXPECT_EQ(widget.scrollBar()->value(), position / 16) << "the bar follows every move";
}

INSTANTIATE_TEST_SUITE_P(Offsets, MoveBufferTest, ::testing::Values(
    MoveCase{-32, 0},
    MoveCase{0, 0},
    MoveCase{48, 48},
    MoveCase{56, 48},
    MoveCase{904, 904 & ~15},
    MoveCase{4640, 4640},
    MoveCase{4656, kLast},
    MoveCase{4999, kLast},
    MoveCase{qlonglong(1) << 40, kLast}));

TEST(BufferDisplayWidget, DataIsCutAtTwoMebibytes)
{
    const std::vector<uint8_t> data = numbered(3 << 20);
    BufferDisplayWidget widget;
    layOut(widget);
    widget.setData(data.data(), int(data.size()));
    EXPECT_EQ(widget.loadedLength(), 2 << 20);

    widget.MoveBuffer(3 << 20);
    EXPECT_EQ(widget.position(), (2 << 20) - 23 * 16);
    EXPECT_EQ(widget.display()->dataLength(), 23u * 16);
}

TEST(BufferDisplayWidget, NothingLoadedShowsNothingWherever)
{
    BufferDisplayWidget widget;
    widget.setData(nullptr, 4096);
    widget.MoveBuffer(4096);
    EXPECT_EQ(widget.position(), 0);
    EXPECT_EQ(widget.loadedLength(), 0);
    EXPECT_EQ(widget.display()->dataLength(), 0u);
    EXPECT_EQ(widget.scrollBar()->maximum(), 0);
}

// The bar spans the whole data, a row a step and a display a page, and moving
// it moves the window.
TEST(BufferDisplayWidget, ScrollBarCoversTheWholeData)
{
    const std::vector<uint8_t> data = numbered(1 << 20);
    BufferDisplayWidget widget;
    layOut(widget);
    widget.setBaseOffset(0x3DD000);
    widget.setData(data.data(), int(data.size()));
    QScrollBar* bar = widget.scrollBar();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 65536 - 23);
    EXPECT_EQ(bar->pageStep(), 23);
    EXPECT_EQ(bar->singleStep(), 1);

    bar->setValue(99);
    EXPECT_EQ(widget.position(), 1584);
    EXPECT_EQ(widget.display()->baseOffset(), 0x3DD000u + 1584);
    bar->setValue(bar->maximum());
    EXPECT_EQ(widget.position() + 23 * 16, 1 << 20) << "the last row shows at the bottom";
    widget.valueChanged(5);
    EXPECT_EQ(widget.position(), 80);

    // A new load starts at the top, the bar with it.
    widget.setData(data.data(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
}

TEST(BufferDisplayWidget, KeysScroll)
{
    const std::vector<uint8_t> data = numbered(64 * 1024);
    BufferDisplayWidget widget;
    layOut(widget);
    widget.setBaseOffset(0x100000);
    widget.setData(data.data(), int(data.size()));
    const int page = 23 * 16;
    struct Step { int key; int position; };
    const Step steps[] = {
        {Qt::Key_Down, 16},           {Qt::Key_Down, 32},        {Qt::Key_Up, 16},
        {Qt::Key_PageDown, 16 + page}, {Qt::Key_PageUp, 16},     {Qt::Key_PageUp, 0},
        {Qt::Key_Up, 0},              {Qt::Key_End, 65536 - page}, {Qt::Key_Down, 65536 - page},
        {Qt::Key_PageDown, 65536 - page}, {Qt::Key_Home, 0},
    };
    for (const Step& step : steps) {
        press(&widget, step.key);
        EXPECT_EQ(widget.position(), step.position) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(widget.scrollBar()->value(), step.position / 16);
        EXPECT_EQ(widget.display()->baseOffset(), 0x100000u + quint64(step.position));
    }
}

// Where a byte's hex cell and text cell are on the display, for its window position.
QPoint hexPoint(int position) { return QPoint(106 + 24 * (position % 16) + 5, 42 + 16 * (position / 16) - 4); }
QPoint textPoint(int position) { return QPoint(500 + 8 * (position % 16) + 3, 42 + 16 * (position / 16) - 4); }

void mouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(target, &event);
}

TEST(BufferDisplayWidget, DraggedBytesCopyAsHexOrText)
{
    std::vector<uint8_t> data = numbered(4096);
    const char text[] = "Hello, world";
    std::copy(text, text + 12, data.begin() + 64);
    data[76] = 0x0A;
    data[77] = 0xE9;
    BufferDisplayWidget widget;
    layOut(widget);
    widget.setData(data.data(), int(data.size()));
    widget.MoveBuffer(32);   // the drag starts on the display's third row
    QWidget* display = widget.display();

    mouse(display, QEvent::MouseButtonPress, hexPoint(32));
    mouse(display, QEvent::MouseMove, textPoint(45));
    mouse(display, QEvent::MouseButtonRelease, textPoint(45));
    int first = 0, last = 0;
    ASSERT_TRUE(widget.selection(first, last));
    EXPECT_EQ(first, 64);
    EXPECT_EQ(last, 77);
    EXPECT_TRUE(widget.copyHexAction()->isEnabled());

    QApplication::clipboard()->clear();
    press(&widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 0A E9");
    widget.copyTextAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("Hello, world.\u00e9"));

    // Shift and an arrow move the selection's end; Shift and a click too.
    press(&widget, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(widget.selection(first, last));
    EXPECT_EQ(last, 76);
    mouse(display, QEvent::MouseButtonPress, hexPoint(33), Qt::ShiftModifier);
    mouse(display, QEvent::MouseButtonRelease, hexPoint(33), Qt::ShiftModifier);
    ASSERT_TRUE(widget.selection(first, last));
    EXPECT_EQ(first, 64);
    EXPECT_EQ(last, 65);
    widget.copyHexAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "48 65");

    // Dragging past the display's bottom scrolls a row at a time.
    mouse(display, QEvent::MouseButtonPress, hexPoint(0));
    mouse(display, QEvent::MouseMove, QPoint(120, display->height() + 5));
    EXPECT_EQ(widget.position(), 48);
    ASSERT_TRUE(widget.selection(first, last));
    EXPECT_EQ(first, 32);
    EXPECT_GE(last, 48 + 22 * 16);

    // A new load drops the selection: nothing to copy.
    widget.setData(data.data(), 100);
    EXPECT_FALSE(widget.selection(first, last));
    EXPECT_FALSE(widget.copyHexAction()->isEnabled());
}

// The selection holds its bytes, not its place on the display: scrolled
// away and back, the same bytes are highlighted at the same offsets.
TEST(BufferDisplayWidget, SelectionFollowsItsBytesAsTheWindowMoves)
{
    const std::vector<uint8_t> data = numbered(8192);
    BufferDisplayWidget widget;
    layOut(widget);
    widget.setBaseOffset(0x1000);
    widget.setData(data.data(), int(data.size()));
    widget.select(20, 30);
    widget.MoveBuffer(4096);
    QImage image = RenderWidget(*widget.display());
    EXPECT_TRUE(SameColour(image.pixelColor(103 + 24 * 4, 42 - 10), Qt::white)) << "not on another window's rows";
    widget.MoveBuffer(16);
    image = RenderWidget(*widget.display());
    EXPECT_FALSE(SameColour(image.pixelColor(103 + 24 * 4, 42 - 10), Qt::white)) << "byte 20 is row 0, cell 4";
    EXPECT_TRUE(SameColour(image.pixelColor(103 + 24 * 3, 42 - 10), Qt::white));
}

void turnWheel(QWidget* target, int angle)
{
    const QPoint at(10, 10);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST(BufferDisplayWidget, WheelMovesThreeRows)
{
    const std::vector<uint8_t> data = numbered(4096);
    BufferDisplayWidget widget;
    widget.setData(data.data(), int(data.size()));
    // A wheel turned over the display reaches the panel only when the display is no window of its own.
    ASSERT_FALSE(widget.display()->isWindow());

    struct Turn { int angle; int position; };
    for (const Turn& turn : {Turn{-120, 48}, Turn{-120, 96}, Turn{0, 96}, Turn{120, 48}, Turn{120, 0}, Turn{120, 0}}) {
        turnWheel(&widget, turn.angle);
        EXPECT_EQ(widget.position(), turn.position) << turn.angle;
        EXPECT_EQ(widget.display()->baseOffset(), quint64(turn.position));
        EXPECT_EQ(widget.scrollBar()->value(), turn.position / 16) << "the bar follows the wheel";
    }
}

} // namespace
