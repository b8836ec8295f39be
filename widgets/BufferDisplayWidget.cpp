#include "BufferDisplayWidget.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "BufferDisplay.h"

BufferDisplayWidget::BufferDisplayWidget(QWidget* parent)
    : QMainWindow(parent)
    , data_(new uint8_t[kDataBytes + 1]())
    , display_(new BufferDisplay)
    , scrollBar_(new QScrollBar(Qt::Vertical))
{
    // A panel inside another window, never a window of its own.
    setWindowFlags(Qt::Widget);
    setStyleSheet(QStringLiteral("QWidget {font-family:Courier New;font-size:10pt;}"));

    auto* central = new QWidget(this);
    central->resize(600, 400);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(display_, 1);
    layout->addWidget(scrollBar_, 0);
    setCentralWidget(central);

    connect(scrollBar_, &QScrollBar::sliderMoved, this, &BufferDisplayWidget::valueChanged);
    installEventFilter(this);
}

void BufferDisplayWidget::setData(const uint8_t* bytes, int length)
{
    position_ = 0;
    loadedLength_ = bytes ? std::clamp(length, 0, kDataBytes) : 0;
    if (loadedLength_ > 0)
        std::memcpy(data_.get(), bytes, size_t(loadedLength_));
    showWindow();
}

void BufferDisplayWidget::setBaseOffset(quint64 offset)
{
    display_->setBaseOffset(offset);
}

void BufferDisplayWidget::valueChanged(int value)
{
    MoveBuffer(qlonglong(value) * 16);
}

void BufferDisplayWidget::MoveBuffer(qlonglong offset)
{
    position_ = clampedPosition(offset);
    // After a move the offset column counts from the start of the loaded data.
    display_->setBaseOffset(quint64(position_));
    showWindow();
}

int BufferDisplayWidget::clampedPosition(qlonglong offset) const
{
    const qlonglong last = std::max(0, loadedLength_ - 1);
    // Rows stay aligned to 16 bytes wherever the wheel or the scroll bar leaves us.
    return int(std::clamp<qlonglong>(offset, 0, last)) & ~15;
}

void BufferDisplayWidget::showWindow()
{
    const int length = std::min(BufferDisplay::kWindowBytes, loadedLength_ - position_);
    display_->loadWindow(data_.get() + position_, length);
}

bool BufferDisplayWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this || event->type() != QEvent::Wheel)
        return QMainWindow::eventFilter(watched, event);
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta < 0)
        MoveBuffer(qlonglong(position_) + kWheelStep);
    else if (delta > 0)
        MoveBuffer(qlonglong(position_) - kWheelStep);
    else
        display_->update();
    return true;
}
