#pragma once
// The data preview panel: holds the loaded data (up to 2 MiB), shows a
// 4096-byte window of it in a BufferDisplay and moves that window with the
// scroll bar (16 bytes a step) or the mouse wheel (48 bytes a step).

#include <QMainWindow>

#include <cstdint>
#include <memory>

class BufferDisplay;
class QScrollBar;

class BufferDisplayWidget : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kDataBytes = 0x200000;
    static constexpr int kWheelStep = 48;

    explicit BufferDisplayWidget(QWidget* parent = nullptr);

    void setData(const uint8_t* bytes, int length);
    void setBaseOffset(quint64 offset);

    BufferDisplay* display() const { return display_; }
    int position() const { return position_; }
    int loadedLength() const { return loadedLength_; }

public slots:
    void valueChanged(int value);
    void MoveBuffer(qlonglong offset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int clampedPosition(qlonglong offset) const;
    void showWindow();

    std::unique_ptr<uint8_t[]> data_;
    int loadedLength_ = 0;
    int position_ = 0;
    BufferDisplay* display_;
    QScrollBar* scrollBar_;
};
