/*
 * Draws a hex dump of a buffered window of bytes that starts at an absolute offset: an offset
 * column, hex cells, a text column, and labelled boxes for any disk signatures found in the
 * sector-sized span that starts at a row. loadWindow copies bytes in and zeroes the rest.
 * setSelection keeps an inclusive range of absolute offsets that both columns highlight.
 * positionAt maps a mouse point back to a position in the window. paintEvent walks the rows down
 * the widget until it runs out of height or of window.
 */
#include "BufferDisplay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "DiskSignature.h"

namespace {

// Only the first 4096 bytes of the window buffer are ever filled; a row's
// label test reads at most 512 bytes past them.
constexpr int kWindowBufferBytes = 0x100000 + 1;
// loadWindow zeroes up to here, and rowSignatures' span always ends within it.
constexpr int kReadableBytes = BufferDisplay::kWindowBytes + BufferDisplay::kSignatureBytes;
// Ties the label span to the sector size the signature test expects.
static_assert(size_t(BufferDisplay::kSignatureBytes) == orvane::disk_signature::kSectorBytes);

constexpr int kOffsetX = 10;
constexpr int kHexX = 106;
constexpr int kHeaderBaseline = 20;
constexpr int kFirstBaseline = 42;
constexpr int kRowHeight = 16;
constexpr int kGap = 10;
constexpr int kTextCellWidth = 8;
constexpr int kBytesPerRow = 16;
constexpr int kHexCellPitch = 24;
// A hex cell's highlight starts 4 pixels before its text; a row's 12 above its baseline.
constexpr int kHexCellLead = 4;
constexpr int kRowAscent = 12;
constexpr int kRowDescent = 4;
// The text column starts at 106 + 16 × 24 + 10 = 500 pixels.
constexpr int kTextX = kHexX + kBytesPerRow * kHexCellPitch + kGap;

const QColor kHexHighlight(0, 0, 255, 30);
const QColor kTextHighlight(0, 0, 255, 100);

struct SignatureLook {
    orvane::DiskSignatureKind kind;
    const char* label;
    QColor box;
};

const SignatureLook kSignatureLooks[] = {
    {orvane::DiskSignatureKind::NtfsBootSector, "NTFS BOOT SECTOR", QColor(40, 40, 40)},
    {orvane::DiskSignatureKind::LegacyBootSector, "LEGACY BOOT SECTOR", QColor(80, 80, 80)},
    {orvane::DiskSignatureKind::GptHeader, "GPT PARTITION", QColor(80, 80, 80)},
    {orvane::DiskSignatureKind::NtfsIndex, "NTFS INDEX", QColor(Qt::magenta)},
    {orvane::DiskSignatureKind::MarvellModule, "MARVELL MODULE", QColor(Qt::magenta)},
    {orvane::DiskSignatureKind::ExtSuperblock, "EXT SUPERBLOCK", QColor(Qt::magenta)},
    {orvane::DiskSignatureKind::NtfsFileRecord, "NTFS FILE RECORD", QColor(Qt::blue)},
};

// A kind missing from the table gives a default Signature, with an empty label.
BufferDisplay::Signature signatureLook(orvane::DiskSignatureKind kind)
{
    for (const SignatureLook& look : kSignatureLooks)
        if (look.kind == kind)
            return {QString::fromLatin1(look.label), look.box};
    return {};
}

} // namespace

BufferDisplay::BufferDisplay(QWidget* parent)
    : QMainWindow(parent)
    , window_(new uint8_t[kWindowBufferBytes]())
{
    // A panel inside another window, never a window of its own.
    setWindowFlags(Qt::Widget);
}

void BufferDisplay::setBaseOffset(quint64 offset)
{
    baseOffset_ = offset;
}

void BufferDisplay::loadWindow(const uint8_t* bytes, int length)
{
    if (!bytes)
        return;
    // A negative length copies nothing, and a longer one is cut to the window; for example, 100
    // bytes are copied and the rest up to kReadableBytes is zeroed.
    const int count = std::clamp(length, 0, kWindowBytes);
    std::memcpy(window_.get(), bytes, size_t(count));
    // Nothing of an earlier, longer load may show up in the hex dump or in a label.
    std::memset(window_.get() + count, 0, size_t(kReadableBytes - count));
    dataLength_ = quint64(count);
    update();
}

QVector<BufferDisplay::Signature> BufferDisplay::signatures(orvane::ByteSpan sector)
{
    QVector<Signature> found;
    // One Signature is added for each kind DiskSignatureOf reports, in its order.
    for (orvane::DiskSignatureKind kind : orvane::DiskSignatureOf(sector))
        found.append(signatureLook(kind));
    return found;
}

QVector<BufferDisplay::Signature> BufferDisplay::rowSignatures(int p) const
{
    // For any accepted p, the span from p through kSignatureBytes lies inside kReadableBytes.
    if (p < 0 || p >= kWindowBytes)
        return {};
    return signatures(orvane::ByteSpan(window_.get(), kReadableBytes).sub(size_t(p), kSignatureBytes));
}

QString BufferDisplay::offsetText(quint64 offset)
{
    // For example, 4096 becomes "0000001000": ten upper-case hex digits.
    return QStringLiteral("%1").arg(offset, 10, 16, QLatin1Char('0')).toUpper();
}

QString BufferDisplay::hexText(uint8_t byte)
{
    // For example, 10 becomes "0A".
    return QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper();
}

QChar BufferDisplay::textChar(uint8_t byte)
{
    // The byte is its own code point, so 160 to 255 read as Latin-1. Control
    // characters (below 32, and DEL to 159) have no glyph: fonts draw them as
    // empty boxes, so they read "." like the others.
    const bool control = byte < 32 || (byte >= 0x7F && byte < 0xA0);
    return control ? QLatin1Char('.') : QChar(byte);
}

const QFont& BufferDisplay::cellFont()
{
    // The grid is fixed in pixels (text cells 8 wide, rows 16 high), so the font
    // is too: the largest Courier up to 14 pixels whose characters fit a text cell.
    static const QFont font = [] {
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        for (int pixels = 14; pixels > 6; --pixels) {
            f.setPixelSize(pixels);
            if (QFontMetricsF(f).horizontalAdvance(QLatin1Char('W')) <= kTextCellWidth)
                break;
        }
        return f;
    }();
    return font;
}

void BufferDisplay::setSelection(quint64 first, quint64 last)
{
    hasSelection_ = true;
    // The ends may come in either order; for example, (300, 100) selects 100 through 300.
    selectionFirst_ = std::min(first, last);
    selectionLast_ = std::max(first, last);
    update();
}

void BufferDisplay::clearSelection()
{
    hasSelection_ = false;
    update();
}

bool BufferDisplay::isHighlighted(int position) const
{
    // The selection is held in absolute offsets, so it stays on the same bytes when setBaseOffset
    // moves the window.
    const quint64 absolute = baseOffset_ + quint64(position);
    return hasSelection_ && absolute >= selectionFirst_ && absolute <= selectionLast_;
}

int BufferDisplay::visibleRows() const
{
    // For example, a height of 300 gives (300 − 42 − 4) / 16 + 1 = 16 rows, kept between 1 and the
    // window's row count.
    const int whole = (height() - kFirstBaseline - kRowDescent) / kRowHeight + 1;
    return std::clamp(whole, 1, kWindowBytes / kBytesPerRow);
}

int BufferDisplay::positionAt(const QPoint& point, bool nearest) const
{
    const int top = kFirstBaseline - kRowAscent;
    // For example, the point (130, 50) gives row (50 − 30) / 16 = 1 and column (130 − 102) / 24 =
    // 1, which is position 17.
    int row = point.y() < top ? -1 : (point.y() - top) / kRowHeight;
    const int hexLeft = kHexX - kHexCellLead;
    int column = -1;
    if (point.x() >= hexLeft && point.x() < hexLeft + kBytesPerRow * kHexCellPitch)
        column = (point.x() - hexLeft) / kHexCellPitch;
    else if (point.x() >= kTextX && point.x() < kTextX + kBytesPerRow * kTextCellWidth)
        column = (point.x() - kTextX) / kTextCellWidth;
    const int rows = kWindowBytes / kBytesPerRow;
    // Without nearest, a point outside the grid's rows or columns gives −1.
    if (!nearest && (row < 0 || row >= rows || column < 0))
        return -1;
    if (column < 0)   // left of the hex cells, between the columns, or right of the text
        column = point.x() < hexLeft ? 0 : kBytesPerRow - 1;
    // With nearest, rows above or below the grid are clamped to the first or last row.
    row = std::clamp(row, 0, rows - 1);
    return row * kBytesPerRow + column;
}

void BufferDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Full antialiasing would smear the one-pixel grid over two pixels; only text is smoothed.
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(cellFont());

    painter.setBrush(Qt::white);
    painter.setPen(Qt::lightGray);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    // The vertical line at x 100 separates the offsets from the hex cells, and the line at y 30
    // underlines the header.
    painter.drawLine(100, 0, 100, height() - 1);
    painter.drawLine(0, 30, width() - 1, 30);
    paintHeader(painter);

    int y = kFirstBaseline;
    int p = 0;
    // At least one row is always painted. A darker line marks where the next absolute offset
    // starts a sector; for example, at 16 bytes a row, base 0 and sectors of 512, it follows every
    // 32nd row.
    for (;;) {
        const int rowEnd = paintRow(painter, p, y);
        p += bytesPerRow_;
        painter.setPen(Qt::lightGray);
        painter.drawLine(rowEnd + kGap, 0, rowEnd + kGap, height() - 1);
        if ((baseOffset_ + quint64(p)) % quint64(sectorSize_) == 0) {
            painter.setPen(Qt::gray);
            painter.drawLine(0, y + 4, rowEnd + kGap, y + 4);
        }
        y += kRowHeight;
        if (y > height() - 1 || p >= kWindowBytes)
            break;
    }
}

void BufferDisplay::paintHeader(QPainter& painter) const
{
    painter.setPen(Qt::blue);
    // The header is right-justified to 10 characters so it lines up with the ten-digit offsets.
    painter.drawText(kOffsetX, kHeaderBaseline, QStringLiteral("Offset").rightJustified(10));
    int x = kHexX;
    for (int i = 0; i < bytesPerRow_; ++i, x += cellWidth_ + kGap)
        painter.drawText(x, kHeaderBaseline, hexText(uint8_t(i)));
    painter.drawText(x + kGap, kHeaderBaseline, QStringLiteral("Ascii"));
}

int BufferDisplay::paintRow(QPainter& painter, int p, int y) const
{
    painter.setPen(Qt::darkBlue);
    // Each row is labelled with its absolute offset, not its position in the window.
    painter.drawText(kOffsetX, y, offsetText(baseOffset_ + quint64(p)));
    int x = paintHexCells(painter, p, y);
    painter.setPen(Qt::lightGray);
    painter.drawLine(x, 0, x, height() - 1);
    x = paintTextCells(painter, x + kGap, p, y);
    // Signature boxes go to the right of the text column, on the row where the span begins.
    paintSignatures(painter, x, y, p);
    return x;
}

int BufferDisplay::paintHexCells(QPainter& painter, int p, int y) const
{
    int x = kHexX;
    for (int i = 0; i < bytesPerRow_; ++i, x += cellWidth_ + kGap) {
        const int position = p + i;
        if (isHighlighted(position)) {
            // The hex highlight spans 24 pixels across and 16 down around the cell's text, leaving
            // no gap between neighbouring cells.
            painter.fillRect(QRect(QPoint(x - 4, y - 11), QPoint(x + 19, y + 4)), kHexHighlight);
            painter.setPen(palette().text().color());
        } else {
            painter.setPen(Qt::black);
        }
        // Only positions that isDrawn accepts show a value; the highlight is drawn either way.
        if (isDrawn(position))
            painter.drawText(x, y, hexText(window_[position]));
    }
    return x;
}

int BufferDisplay::paintTextCells(QPainter& painter, int x, int p, int y) const
{
    for (int i = 0; i < bytesPerRow_; ++i, x += kTextCellWidth) {
        const int position = p + i;
        if (isHighlighted(position)) {
            // The text highlight is more opaque than the hex one, so it is drawn with a white pen.
            painter.fillRect(QRect(QPoint(x, y - 11), QPoint(x + 7, y + 4)), kTextHighlight);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(Qt::black);
        }
        if (isDrawn(position))
            painter.drawText(x, y, QString(textChar(window_[position])));
    }
    return x;
}

void BufferDisplay::paintSignatures(QPainter& painter, int x, int y, int p) const
{
    for (const Signature& signature : rowSignatures(p)) {
        // Every box covers the same rectangle, so when a span has several signatures, the last one
        // drawn covers the others.
        painter.fillRect(QRect(QPoint(x + 10, y - 12), QPoint(x + 209, y + 7)), signature.box);
        painter.setPen(Qt::white);
        painter.drawText(x + 30, y + 2, signature.label);
    }
}
