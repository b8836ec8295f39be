/*
 * Keeps up to kDataBytes of loaded data and shows it through a BufferDisplay one window at a time.
 * position_ is the data position of the window's first byte; it is a multiple of 16 and at most
 * lastPosition() after every move. Each change of data, position, base offset or selection ends in
 * showWindow, which hands the display the window's bytes, its printed offset and the selection as
 * absolute offsets, then resyncs the scroll bar. The scroll bar, wheel, keys, drags and resizes
 * all move the window through MoveBuffer, which clamps. The selection is held as anchor_ and
 * cursor_ in data positions, -1 when there is none, and the copy actions are enabled from it.
 */
#include "BufferDisplayWidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "BufferDisplay.h"

BufferDisplayWidget::BufferDisplayWidget(QWidget* parent)
    : QMainWindow(parent)
    , data_(new uint8_t[kDataBytes + 1]())
    , display_(new BufferDisplay)
    , caption_(new QLabel)
    , scrollBar_(new QScrollBar(Qt::Vertical))
{
    // A panel inside another window, never a window of its own.
    setWindowFlags(Qt::Widget);
    setStyleSheet(QStringLiteral("QWidget {font-family:Courier New;font-size:10pt;}"));

    auto* central = new QWidget(this);
    // The display takes all spare width, and the scroll bar sits beside it at its own width.
    central->resize(600, 400);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(display_, 1);
    layout->addWidget(scrollBar_, 0);
    setCentralWidget(central);
    caption_->setStyleSheet(QStringLiteral("QLabel { font-family: sans-serif; padding: 2px; }"));
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The caption sits above the central widget as the menu widget and stays hidden until
    // setCaption gives it text.
    setMenuWidget(caption_);
    caption_->hide();

    // The panel takes the keys; a click on the display gives it the focus.
    setFocusPolicy(Qt::StrongFocus);
    // The display never takes focus, so key presses reach this panel's keyPressEvent.
    display_->setFocusPolicy(Qt::NoFocus);
    display_->setCursor(Qt::IBeamCursor);
    buildActions();

    // updateScrollBar blocks this signal while it sets the value, so only user moves of the bar
    // come back here.
    connect(scrollBar_, &QScrollBar::valueChanged, this, &BufferDisplayWidget::valueChanged);
    // The panel's own events are filtered for the wheel, the display's for resizes and the mouse.
    installEventFilter(this);
    display_->installEventFilter(this);
    // With no data yet lastPosition() is 0, so the bar starts with the range 0..0.
    updateScrollBar();
}

void BufferDisplayWidget::buildActions()
{
    // Each action is owned by the panel and added to it, so its shortcut works while the panel or
    // a child has focus.
    const auto makeAction = [this](const QString& text, const QKeySequence& keys, void (BufferDisplayWidget::*slot)()) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        // Two previews may be on screen (the window's and an explorer's): each copies its own bytes.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    copyHexAction_ = makeAction(QStringLiteral("Copy as Hex"), QKeySequence::Copy, &BufferDisplayWidget::copyAsHex);
    copyTextAction_ = makeAction(QStringLiteral("Copy as Text"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                 &BufferDisplayWidget::copyAsText);
    selectAllAction_ = makeAction(QStringLiteral("Select All"), QKeySequence::SelectAll, &BufferDisplayWidget::selectAll);
    // With no data and no selection, all three actions start disabled.
    updateSelectionActions();
}

// Without a caption the line takes no room.
void BufferDisplayWidget::setCaption(const QString& text)
{
    caption_->setText(text);
    caption_->setVisible(!text.isEmpty());
}

QString BufferDisplayWidget::caption() const
{
    return caption_->text();
}

void BufferDisplayWidget::setData(const uint8_t* bytes, int length)
{
    position_ = 0;
    // A null pointer or a negative length loads nothing; a longer length is cut to kDataBytes, so
    // 3,000,000 bytes load as 2,097,152.
    loadedLength_ = bytes ? std::clamp(length, 0, kDataBytes) : 0;
    if (loadedLength_ > 0)
        std::memcpy(data_.get(), bytes, size_t(loadedLength_));
    // The old selection's positions refer to the old data, so it is dropped along with any drag.
    anchor_ = cursor_ = -1;
    dragging_ = false;
    updateSelectionActions();
    showWindow();
}

void BufferDisplayWidget::setBaseOffset(quint64 offset)
{
    // The position stays where it is; only the printed offsets change.
    baseOffset_ = offset;
    showWindow();
}

void BufferDisplayWidget::valueChanged(int value)
{
    // The bar's value counts rows, so value 5 moves to data position 80.
    MoveBuffer(qlonglong(value) * kRowBytes);
}

void BufferDisplayWidget::MoveBuffer(qlonglong offset)
{
    position_ = clampedPosition(offset);
    showWindow();
}

int BufferDisplayWidget::pageBytes() const
{
    return display_->visibleRows() * kRowBytes;
}

int BufferDisplayWidget::lastPosition() const
{
    // Rows are rounded up: 100 bytes make 7 rows, and with 4 visible rows the last position is (7
    // - 4) * 16 = 48; data that fits gives 0.
    const int rows = (loadedLength_ + kRowBytes - 1) / kRowBytes;
    return std::max(0, rows - display_->visibleRows()) * kRowBytes;
}

int BufferDisplayWidget::clampedPosition(qlonglong offset) const
{
    // Rows stay aligned to 16 bytes wherever the wheel or the keys leave us.
    return int(std::clamp<qlonglong>(offset, 0, lastPosition())) & ~(kRowBytes - 1);
}

// The offset column keeps the caller's base as the window moves: a block's
// bytes read at their container offsets however far one scrolls.
void BufferDisplayWidget::showWindow()
{
    // Never negative: position_ stays below loadedLength_ when there is data, and both are 0 when
    // there is none.
    const int length = std::min(BufferDisplay::kWindowBytes, loadedLength_ - position_);
    display_->setBaseOffset(baseOffset_ + quint64(position_));
    // The selection is stored as data positions; adding baseOffset_ (not position_) gives the
    // absolute offsets the display prints and compares.
    if (anchor_ >= 0)
        display_->setSelection(baseOffset_ + quint64(std::min(anchor_, cursor_)),
                               baseOffset_ + quint64(std::max(anchor_, cursor_)));
    else
        display_->clearSelection();
    // The display copies its bytes, so it is given them again after every change of position.
    display_->loadWindow(data_.get() + position_, length);
    updateScrollBar();
}

// One step of the bar is one row; its range covers every row a move can bring to the top.
void BufferDisplayWidget::updateScrollBar()
{
    // Without the blocker setValue would emit valueChanged and re-enter MoveBuffer and showWindow.
    const QSignalBlocker blocker(scrollBar_);
    scrollBar_->setRange(0, lastPosition() / kRowBytes);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(display_->visibleRows());
    scrollBar_->setValue(position_ / kRowBytes);
}

// ---------------------------------------------------------------- selection

bool BufferDisplayWidget::selection(int& first, int& last) const
{
    // A missing selection leaves first and last untouched.
    if (anchor_ < 0)
        return false;
    first = std::min(anchor_, cursor_);
    last = std::max(anchor_, cursor_);
    return true;
}

void BufferDisplayWidget::select(int first, int last)
{
    // With no data the clamp range below would be 0..-1, so nothing is selected.
    if (loadedLength_ == 0)
        return;
    // first may be greater than last: select(10, 3) keeps anchor 10 and cursor 3, and selection()
    // still reports 3..10.
    anchor_ = std::clamp(first, 0, loadedLength_ - 1);
    cursor_ = std::clamp(last, 0, loadedLength_ - 1);
    updateSelectionActions();
    showWindow();
}

void BufferDisplayWidget::clearSelection()
{
    anchor_ = cursor_ = -1;
    updateSelectionActions();
    showWindow();
}

void BufferDisplayWidget::selectAll()
{
    // With no data this asks for 0..-1, which select turns away.
    select(0, loadedLength_ - 1);
}

void BufferDisplayWidget::updateSelectionActions()
{
    copyHexAction_->setEnabled(anchor_ >= 0);
    copyTextAction_->setEnabled(anchor_ >= 0);
    selectAllAction_->setEnabled(loadedLength_ > 0);
}

QString BufferDisplayWidget::selectionHex() const
{
    int first = 0, last = 0;
    if (!selection(first, last))
        return {};
    QString text;
    // Three characters per byte: three bytes give "4D 5A 90", 8 characters, within the 9 reserved.
    text.reserve((last - first + 1) * 3);
    for (int i = first; i <= last; ++i) {
        if (i > first)
            text += QLatin1Char(' ');
        // The display's own formatting keeps the copy identical to the hex column.
        text += BufferDisplay::hexText(data_[i]);
    }
    return text;
}

QString BufferDisplayWidget::selectionText() const
{
    int first = 0, last = 0;
    if (!selection(first, last))
        return {};
    QString text;
    text.reserve(last - first + 1);
    for (int i = first; i <= last; ++i)
        text += BufferDisplay::textChar(data_[i]);
    return text;
}

void BufferDisplayWidget::copyAsHex()
{
    // Without a selection the clipboard is left as it was.
    if (anchor_ >= 0)
        QApplication::clipboard()->setText(selectionHex());
}

void BufferDisplayWidget::copyAsText()
{
    if (anchor_ >= 0)
        QApplication::clipboard()->setText(selectionText());
}

// Moves the selection's moving end, starting one at the first byte shown.
void BufferDisplayWidget::extendSelection(int delta)
{
    if (loadedLength_ == 0)
        return;
    if (anchor_ < 0)
        anchor_ = cursor_ = position_;
    cursor_ = std::clamp(cursor_ + delta, 0, loadedLength_ - 1);
    updateSelectionActions();
    // scrollTo shows the window only when it moves, so showWindow follows to draw the new end in
    // place.
    scrollTo(cursor_);
    showWindow();
}

// Brings a position of the data into view, moving as little as it can.
void BufferDisplayWidget::scrollTo(int dataPosition)
{
    // Above the window the target row becomes the top row; below it, the last visible row. With 20
    // rows (page 320) at position 0, target 405 moves to 405 - 320 + 16 = 101, masked to 96,
    // showing 96..415.
    if (dataPosition < position_)
        MoveBuffer(dataPosition);
    else if (dataPosition >= position_ + pageBytes())
        MoveBuffer(qlonglong(dataPosition) - pageBytes() + kRowBytes);
}

// ---------------------------------------------------------------- input

void BufferDisplayWidget::keyPressEvent(QKeyEvent* event)
{
    // Copy is answered here directly, before any movement key is looked at.
    if (event->matches(QKeySequence::Copy)) {
        copyAsHex();
        return;
    }
    // With Shift held, each of the six movement keys below extends the selection instead of
    // scrolling.
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -kRowBytes; break;
    case Qt::Key_Down: step = kRowBytes; break;
    // A page is the display's whole visible rows, so the step changes with the widget's height.
    case Qt::Key_PageUp: step = -pageBytes(); break;
    case Qt::Key_PageDown: step = pageBytes(); break;
    // Home and End move only the window; Shift has no effect and the selection is kept.
    case Qt::Key_Home:
        MoveBuffer(0);
        return;
    case Qt::Key_End:
        MoveBuffer(lastPosition());
        return;
    case Qt::Key_Escape:
        clearSelection();
        return;
    // Any other key is left to the base class.
    default:
        QMainWindow::keyPressEvent(event);
        return;
    }
    if (extend)
        extendSelection(step);
    else if (step == -1 || step == 1)
        QMainWindow::keyPressEvent(event);   // a byte sideways is no scroll
    else
        MoveBuffer(qlonglong(position_) + step);
}

void BufferDisplayWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu shares the shortcut actions, so its entries are enabled or disabled exactly as the
    // shortcuts are.
    QMenu menu(this);
    menu.addAction(copyHexAction_);
    menu.addAction(copyTextAction_);
    menu.addSeparator();
    menu.addAction(selectAllAction_);
    menu.exec(event->globalPos());
}

bool BufferDisplayWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Wheel events on the panel are always consumed here.
    if (watched == this && event->type() == QEvent::Wheel)
        return handleWheel(event);
    if (watched == display_) {
        if (event->type() == QEvent::Resize)
            MoveBuffer(position_);   // the last rows may now fit: the bar's range and the position follow
        else if (handleMouse(event))
            return true;
    }
    // Events not consumed above take their normal course.
    return QMainWindow::eventFilter(watched, event);
}

bool BufferDisplayWidget::handleWheel(QEvent* event)
{
    // Only the vertical delta counts: a turn towards the user moves 48 bytes (three rows) forward,
    // the other way back.
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta < 0)
        MoveBuffer(qlonglong(position_) + kWheelStep);
    else if (delta > 0)
        MoveBuffer(qlonglong(position_) - kWheelStep);
    else
        display_->update();
    return true;
}

// A press on a byte starts a selection there (Shift extends the one there
// is); dragging moves its end, scrolling a row when the pointer leaves the
// display above or below.
bool BufferDisplayWidget::handleMouse(QEvent* event)
{
    const QEvent::Type type = event->type();
    // Other event types are not consumed.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease) {
        dragging_ = false;
        // Releasing ends any drag; only a left-button release is consumed.
        return mouse->button() == Qt::LeftButton;
    }
    if (type == QEvent::MouseButtonPress) {
        // Presses of other buttons are not consumed.
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The display takes no focus, so the click gives it to the panel for the keys.
        setFocus(Qt::MouseFocusReason);
        const int at = display_->positionAt(mouse->pos());
        // A click off the cells or past the end of the data is consumed without changing the
        // selection.
        if (at < 0 || position_ + at >= loadedLength_)
            return true;
        // A plain click, or a Shift-click with nothing selected, starts a new selection; a
        // Shift-click with one keeps its anchor.
        if (!(mouse->modifiers() & Qt::ShiftModifier) || anchor_ < 0)
            anchor_ = position_ + at;
        cursor_ = position_ + at;
        dragging_ = true;
        updateSelectionActions();
        showWindow();
        return true;
    }
    // A move changes the selection only while a drag is on and the left button is still held.
    if (!dragging_ || !(mouse->buttons() & Qt::LeftButton))
        return false;
    // Each move event outside the display scrolls one row, so the drag keeps scrolling while the
    // pointer keeps moving.
    if (mouse->pos().y() >= display_->height())
        MoveBuffer(qlonglong(position_) + kRowBytes);
    else if (mouse->pos().y() < 0)
        MoveBuffer(qlonglong(position_) - kRowBytes);
    // With nearest set, a pointer outside the cells still maps to a cell.
    int at = display_->positionAt(mouse->pos(), true);
    // Below the display: the last row shown, not one the user cannot see.
    const int lastShownRow = display_->visibleRows() - 1;
    // With 20 visible rows, a point giving 330 (row 20, column 10) becomes 19 * 16 + 10 = 314.
    if (at / kRowBytes > lastShownRow)
        at = lastShownRow * kRowBytes + at % kRowBytes;
    // On a last row only partly filled, position_ + at can pass the data's end, so it is clamped
    // to the last byte.
    cursor_ = std::clamp(position_ + at, 0, loadedLength_ - 1);
    showWindow();
    return true;
}
