/*
 * Draws the key to the data map as a row of small cells, each followed by its label. entries
 * converts the shared legend list into Qt strings only once. swatch paints one cell with the map's
 * own pen and brush choice, and the constructor places a swatch and a label for each entry, both
 * with the same tooltip.
 */
#include "MapLegend.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "DataMapStyle.h"
#include "DataMapView.h"

const QVector<MapLegend::Entry>& MapLegend::entries()
{
    // The key shared with the picture the command line draws, in the order
    // the map lets one colour win over another.
    static const QVector<Entry> list = [] {
        // The lambda runs once, on the first call; every later call returns the same vector.
        QVector<Entry> entries;
        for (const orvane::MapLegendItem& item : orvane::DataMapStyle::Legend())
            entries.push_back({item.bits, QString::fromLatin1(item.text), QString::fromLatin1(item.toolTip)});
        return entries;
    }();
    return list;
}

QPixmap MapLegend::swatch(uint8_t bits, const QColor& background)
{
    QPixmap pixmap(DataMapView::kCellWidth, DataMapView::kCellHeight);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    DataMapView::choosePenAndBrush(painter, bits);
    // The rectangle is one pixel smaller than the pixmap because a drawn outline extends one pixel
    // past the right and bottom edges.
    painter.drawRect(QRect(0, 0, DataMapView::kCellWidth - 1, DataMapView::kCellHeight - 1));
    return pixmap;
}

MapLegend::MapLegend(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const Entry& entry : entries()) {
        auto* cell = new QLabel(this);
        // The swatch is filled with the widget's window colour so it blends into the legend.
        cell->setPixmap(swatch(entry.bits, palette().color(QPalette::Window)));
        cell->setToolTip(entry.toolTip);
        auto* text = new QLabel(entry.text, this);
        text->setToolTip(entry.toolTip);
        layout->addWidget(cell);
        layout->addWidget(text);
        layout->addSpacing(8);
    }
}
