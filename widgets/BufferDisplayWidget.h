#pragma once
// The data preview panel: holds the loaded data (up to 2 MiB), shows a
// 4096-byte window of it in a BufferDisplay and moves that window with the
// scroll bar, the mouse wheel (48 bytes a step) and the keys (arrows, Page
// Up/Down, Home/End). Offsets stay those the caller gave: the base offset
// plus the position in the data. Bytes selected with the mouse (or Shift and
// the arrows) copy as hex or as text.

#include <QMainWindow>

#include <cstdint>
#include <memory>

class BufferDisplay;
class QAction;
class QLabel;
class QScrollBar;

class BufferDisplayWidget : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kDataBytes = 0x200000;
    static constexpr int kWheelStep = 48;
    static constexpr int kRowBytes = 16;

    explicit BufferDisplayWidget(QWidget* parent = nullptr);

    // Shows the data from its start; the selection goes.
    void setData(const uint8_t* bytes, int length);
    // The offset printed for the data's first byte.
    void setBaseOffset(quint64 offset);
    // The line above the bytes that says what they are: stored or decoded,
    // and what the offsets count from.
    void setCaption(const QString& text);
    QString caption() const;

    BufferDisplay* display() const { return display_; }
    QScrollBar* scrollBar() const { return scrollBar_; }
    int position() const { return position_; }
    int loadedLength() const { return loadedLength_; }
    // The furthest position a move reaches: the last rows fill the display.
    int lastPosition() const;

    // Positions in the data, both included; nothing selected gives false.
    bool selection(int& first, int& last) const;
    void select(int first, int last);
    void clearSelection();
    // "4D 5A 90" and "MZ." for the selected bytes, as the hex and text columns show them.
    QString selectionHex() const;
    QString selectionText() const;

    QAction* copyHexAction() const { return copyHexAction_; }
    QAction* copyTextAction() const { return copyTextAction_; }

public slots:
    void valueChanged(int value);
    void MoveBuffer(qlonglong offset);
    void copyAsHex();
    void copyAsText();
    void selectAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildActions();
    int clampedPosition(qlonglong offset) const;
    void showWindow();
    void updateScrollBar();
    void updateSelectionActions();
    bool handleWheel(QEvent* event);
    bool handleMouse(QEvent* event);
    void extendSelection(int delta);
    void scrollTo(int dataPosition);
    int pageBytes() const;

    std::unique_ptr<uint8_t[]> data_;
    int loadedLength_ = 0;
    int position_ = 0;
    quint64 baseOffset_ = 0;
    int anchor_ = -1;        // where the selection started; -1: none
    int cursor_ = -1;        // where it ends, both included
    bool dragging_ = false;
    BufferDisplay* display_;
    QLabel* caption_;
    QScrollBar* scrollBar_;
    QAction* copyHexAction_ = nullptr;
    QAction* copyTextAction_ = nullptr;
    QAction* selectAllAction_ = nullptr;
};
