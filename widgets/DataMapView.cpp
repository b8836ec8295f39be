#include "DataMapView.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>

#include <algorithm>

#include "DataMap.h"
#include "MapLegend.h"

namespace {

constexpr int kCellPitchX = 10;
constexpr int kCellPitchY = 14;
constexpr int kCellWidth = DataMapView::kCellWidth;
constexpr int kCellHeight = DataMapView::kCellHeight;
// Rows stop short of the status bar.
constexpr int kBottomMargin = 32;

} // namespace

DataMapView::DataMapView(QWidget* parent)
    : QMainWindow(parent)
{
    // A panel inside another window, never a window of its own.
    setWindowFlags(Qt::Widget);
    statusBar()->addWidget(new QLabel(QStringLiteral("Current Block:")));
    currentLabel_ = addValueLabel(0);
    statusBar()->addWidget(new QLabel(QStringLiteral("Displayed Blocks:")));
    cellsLabel_ = addValueLabel(1);
    cellsLabel_->setToolTip(QStringLiteral("The cells of the map drawn on this page, one per MiB"));
    legend_ = new MapLegend;
    statusBar()->addPermanentWidget(legend_);
    currentLabel_->setText(QString::number(current_));
    showCounts();
}

QLabel* DataMapView::addValueLabel(int stretch)
{
    auto* label = new QLabel;
    label->setMinimumWidth(100);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(label, stretch);
    return label;
}

void DataMapView::setMapLength(quint64 length)
{
    mapLength_ = length;
    showCounts();
}

void DataMapView::setMapBytes(const orvane::DataMap* map)
{
    map_ = map;
}

void DataMapView::setCurrent(quint64 index)
{
    current_ = index;
    currentLabel_->setText(QString::number(index));
    showCounts();
}

int DataMapView::displayedCount() const
{
    if (mapLength_ == 0 || cells_ == 0)
        return 0;
    return int(std::min<quint64>(quint64(cells_), mapLength_ - first_));
}

// "Displayed Blocks:" counts the map's cells on the page, not the room for
// them: a 6 MiB container shows 6 whatever the widget's size.
void DataMapView::showCounts()
{
    updatePage();
    cellsLabel_->setText(QString::number(displayedCount()));
}

void DataMapView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A page is exactly the cells the paint draws, so paging never skips the
    // rows that lie under the status bar.
    const int columns = width() > kCellWidth ? (width() - kCellWidth + kCellPitchX - 1) / kCellPitchX : 0;
    const int rows = height() > kBottomMargin ? (height() - kBottomMargin + kCellPitchY - 1) / kCellPitchY : 0;
    cells_ = columns * rows;
    showCounts();
}

void DataMapView::updatePage()
{
    if (mapLength_ == 0 || cells_ == 0) {
        page_ = first_ = 0;
        return;
    }
    // The engine may stand on the spare cell just past the end; show the last page then.
    const quint64 shown = std::min(current_, mapLength_ - 1);
    page_ = shown / quint64(cells_);
    first_ = page_ * quint64(cells_);
}

uint8_t DataMapView::cellByte(int i) const
{
    if (mapLength_ == 0 || !map_)
        return 0;
    return map_->At(first_ + quint64(i));
}

void DataMapView::choosePenAndBrush(QPainter& painter, uint8_t byte)
{
    QColor pen(210, 210, 210);
    QColor brush(220, 220, 220);
    if (byte & orvane::DataMap::kScanned)
        brush = QColor(200, 200, 200);
    if (byte & orvane::DataMap::kDataRead)
        pen = brush = QColor(0, 200, 0, 100);
    if (byte & orvane::DataMap::kBlockstorePage)
        pen = brush = QColor(0, 50, 200, 100);
    if (byte & orvane::DataMap::kBankHeader)
        pen = brush = QColor(100, 0, 100, 200);
    painter.setPen(pen);
    painter.setBrush(brush);
}

void DataMapView::paintEvent(QPaintEvent*)
{
    updatePage();
    QPainter painter(this);
    int x = 0;
    int y = 0;
    for (int i = 0; i < cells_; ++i) {
        if (mapLength_ != 0 && first_ + quint64(i) >= mapLength_)
            break;
        choosePenAndBrush(painter, cellByte(i));
        // An outlined QRect covers one pixel more than its size each way.
        painter.drawRect(QRect(x, y, kCellWidth - 1, kCellHeight - 1));
        x += kCellPitchX;
        if (x >= width() - kCellWidth) {
            x = 0;
            y += kCellPitchY;
        }
        if (y >= height() - kBottomMargin)
            break;
    }
}
