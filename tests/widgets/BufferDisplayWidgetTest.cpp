// The preview panel: what a load keeps, where a move may go, how the wheel steps.

#include <QApplication>
#include <QImage>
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
    // Byte 0 is drawn highlighted, white on blue; the others in black.
    for (int index : {1, 50, 99}) {
        EXPECT_TRUE(HasInk(image, hexCell(index))) << index;
        EXPECT_TRUE(HasInk(image, textCell(index))) << index;
    }
    for (int index : {100, 101, 150, 255}) {
        EXPECT_FALSE(HasInk(image, hexCell(index))) << index;
        EXPECT_FALSE(HasInk(image, textCell(index))) << index;
    }
}

struct MoveCase {
    qlonglong offset;
    int position;
    int windowLength;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << "MoveBuffer(" << c.offset << ")";
}

class MoveBufferTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveBufferTest, StaysInsideTheLoadedDataOnRowBoundaries)
{
    const std::vector<uint8_t> data = numbered(5000);
    BufferDisplayWidget widget;
    widget.setBaseOffset(0x7000000);
    widget.setData(data.data(), int(data.size()));

    widget.MoveBuffer(GetParam().offset);

    EXPECT_EQ(widget.position(), GetParam().position);
    EXPECT_EQ(widget.display()->baseOffset(), quint64(GetParam().position));
    EXPECT_EQ(widget.display()->dataLength(), quint64(GetParam().windowLength));
    EXPECT_EQ(widget.display()->windowBytes()[0], data[size_t(GetParam().position)]);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MoveBufferTest, ::testing::Values(
    MoveCase{-32, 0, 4096},
    MoveCase{0, 0, 4096},
    MoveCase{48, 48, 4096},
    MoveCase{56, 48, 4096},
    MoveCase{904, 904 & ~15, 4096},
    MoveCase{4992, 4992, 8},
    MoveCase{4999, 4992, 8},
    MoveCase{10000, 4992, 8},
    MoveCase{qlonglong(1) << 40, 4992, 8}));

TEST(BufferDisplayWidget, DataIsCutAtTwoMebibytes)
{
    const std::vector<uint8_t> data = numbered(3 << 20);
    BufferDisplayWidget widget;
    widget.setData(data.data(), int(data.size()));
    EXPECT_EQ(widget.loadedLength(), 2 << 20);

    widget.MoveBuffer(3 << 20);
    EXPECT_EQ(widget.position(), (2 << 20) - 16);
    EXPECT_EQ(widget.display()->dataLength(), 16u);
}

TEST(BufferDisplayWidget, NothingLoadedShowsNothingWherever)
{
    BufferDisplayWidget widget;
    widget.setData(nullptr, 4096);
    widget.MoveBuffer(4096);
    EXPECT_EQ(widget.position(), 0);
    EXPECT_EQ(widget.loadedLength(), 0);
    EXPECT_EQ(widget.display()->dataLength(), 0u);
}

TEST(BufferDisplayWidget, ScrollBarStepsAreSixteenBytes)
{
    const std::vector<uint8_t> data = numbered(4096);
    BufferDisplayWidget widget;
    widget.setData(data.data(), int(data.size()));
    widget.valueChanged(99);
    EXPECT_EQ(widget.position(), 1584);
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
    }
}

} // namespace
