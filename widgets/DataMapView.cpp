#include "DataMapView.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>


#include "DataMap.h"
#include "DataMapStyle.h"
#include "MapLegend.h"

namespace {

using orvane::DataMapPage;

QColor qtColour(const orvane::MapColour& c)
{
    return QColor(c.r, c.g, c.b, c.a);
}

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
    return page_.displayed();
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
    cells_ = DataMapPage::CellsFor(width(), height());
    showCounts();
}

void DataMapView::updatePage()
{
    page_.Place(mapLength_, current_, cells_);
}

uint8_t DataMapView::cellByte(int i) const
{
    if (mapLength_ == 0 || !map_)
        return 0;
    return map_->At(page_.first() + quint64(i));
}

void DataMapView::choosePenAndBrush(QPainter& painter, uint8_t byte)
{
    const orvane::MapCellStyle style = orvane::DataMapStyle::StyleOf(byte);
    painter.setPen(qtColour(style.pen));
    painter.setBrush(qtColour(style.brush));
}

void DataMapView::paintEvent(QPaintEvent*)
{
    updatePage();
    QPainter painter(this);
    // Without a map the page's cells are drawn empty; with one, its cells on
    // the page, larger when the whole map fits with room to spare.
    const int drawn = mapLength_ == 0 ? cells_ : page_.displayed();
    const int scale = mapLength_ == 0 ? 1 : DataMapPage::ScaleToFill(mapLength_, width(), height());
    for (int i = 0; i < drawn; ++i) {
        choosePenAndBrush(painter, cellByte(i));
        // An outlined QRect covers one pixel more than its size each way.
        painter.drawRect(QRect(DataMapPage::ScaledX(i, width(), scale), DataMapPage::ScaledY(i, width(), scale),
                               DataMapPage::kCellWidth * scale - 1, DataMapPage::kCellHeight * scale - 1));
    }
}
