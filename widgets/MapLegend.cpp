#include "MapLegend.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "DataMap.h"
#include "DataMapView.h"

const QVector<MapLegend::Entry>& MapLegend::entries()
{
    // In the order the map lets one colour win over another.
    static const QVector<Entry> list = {
        {0, QStringLiteral("Not read"), QStringLiteral("Nothing of this MiB has been read")},
        {orvane::DataMap::kScanned, QStringLiteral("Scanned"), QStringLiteral("The file scan read this MiB")},
        {orvane::DataMap::kDataRead, QStringLiteral("Data block"),
         QStringLiteral("A data block was read here, or the scan found a compressed block")},
        {orvane::DataMap::kBlockstorePage, QStringLiteral("Blockstore metadata"),
         QStringLiteral("A blockstore page was read from this MiB")},
        {orvane::DataMap::kBankHeader, QStringLiteral("Bank header"),
         QStringLiteral("The file scan found a metadata bank here")},
    };
    return list;
}

QPixmap MapLegend::swatch(uint8_t bits, const QColor& background)
{
    QPixmap pixmap(DataMapView::kCellWidth, DataMapView::kCellHeight);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    DataMapView::choosePenAndBrush(painter, bits);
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
        cell->setPixmap(swatch(entry.bits, palette().color(QPalette::Window)));
        cell->setToolTip(entry.toolTip);
        auto* text = new QLabel(entry.text, this);
        text->setToolTip(entry.toolTip);
        layout->addWidget(cell);
        layout->addWidget(text);
        layout->addSpacing(8);
    }
}
