#pragma once
// Paints a window of up to 4096 bytes as a hex dump: offset column, sixteen
// hex columns, a text column, a line under every 512-byte sector and a label
// on rows whose following 512 bytes look like a known disk structure. Bytes
// of the selection (absolute offsets, as printed) are drawn highlighted.

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

#include "ByteSpan.h"

class BufferDisplay : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kWindowBytes = 4096;
    static constexpr int kSignatureBytes = 512;

    struct Signature {
        QString label;
        QColor box;
    };

    explicit BufferDisplay(QWidget* parent = nullptr);

    void setBaseOffset(quint64 offset);
    // Copies min(length, 4096) bytes and draws only those; null changes nothing.
    void loadWindow(const uint8_t* bytes, int length);

    // The bytes printed at offsets first..last (both included) are highlighted.
    void setSelection(quint64 first, quint64 last);
    void clearSelection();

    // The window position of the cell (hex or text) under `point`, or -1. With
    // `nearest`, a point outside the cells gives the cell nearest to it.
    int positionAt(const QPoint& point, bool nearest = false) const;
    // Rows the display shows whole (at least one, at most the window's 256).
    int visibleRows() const;

    quint64 baseOffset() const { return baseOffset_; }
    quint64 dataLength() const { return dataLength_; }
    const uint8_t* windowBytes() const { return window_.get(); }

    // The labels for the 512 bytes of `sector` (none when it holds fewer).
    static QVector<Signature> signatures(orvane::ByteSpan sector);
    // The labels of the row that starts at window position p.
    QVector<Signature> rowSignatures(int p) const;

    static QString offsetText(quint64 offset);
    static QString hexText(uint8_t byte);
    static QChar textChar(uint8_t byte);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static const QFont& cellFont();
    void paintHeader(QPainter& painter) const;
    // Returns the x where the row's text column ends.
    int paintRow(QPainter& painter, int p, int y) const;
    int paintHexCells(QPainter& painter, int p, int y) const;
    int paintTextCells(QPainter& painter, int x, int p, int y) const;
    void paintSignatures(QPainter& painter, int x, int y, int p) const;
    bool isHighlighted(int position) const;
    bool isDrawn(int position) const { return quint64(position) < dataLength_; }

    std::unique_ptr<uint8_t[]> window_;
    quint64 baseOffset_ = 0;
    quint64 dataLength_ = 0;
    bool hasSelection_ = false;
    quint64 selectionFirst_ = 0;
    quint64 selectionLast_ = 0;
    const int bytesPerRow_ = 16;
    const int cellWidth_ = 14;
    const int sectorSize_ = 512;
};
