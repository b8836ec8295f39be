#pragma once
// The data map: one 8 x 12 cell per MiB of the container, coloured by what
// the engine read or recognised there. Shows the page of cells that holds the
// current index; the page moves as the engine works through the container.
// A legend of the colours sits in the status bar beside the counts.

#include <QMainWindow>

#include <cstdint>

#include "DataMapPage.h"

class MapLegend;
class QLabel;
class QPainter;

namespace orvane {
class DataMap;
}

class DataMapView : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kCellWidth = orvane::DataMapPage::kCellWidth;
    static constexpr int kCellHeight = orvane::DataMapPage::kCellHeight;

    explicit DataMapView(QWidget* parent = nullptr);

    void setMapLength(quint64 length);
    // Cells are read through the map on every paint, never kept.
    void setMapBytes(const orvane::DataMap* map);
    void setCurrent(quint64 index);

    // The cells a page holds, and the cells of the map the current page draws.
    int cellCount() const { return cells_; }
    int displayedCount() const;
    MapLegend* legend() const { return legend_; }
    // The pen and brush of a cell whose map byte is `byte`.
    static void choosePenAndBrush(QPainter& painter, uint8_t byte);
    quint64 currentIndex() const { return current_; }
    quint64 pageIndex() const { return page_.page(); }
    quint64 firstIndex() const { return page_.first(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* addValueLabel(int stretch);
    void updatePage();
    uint8_t cellByte(int i) const;
    void showCounts();

    quint64 mapLength_ = 0;
    const orvane::DataMap* map_ = nullptr;
    quint64 current_ = 0;
    int cells_ = 0;
    orvane::DataMapPage page_;
    QLabel* currentLabel_;
    QLabel* cellsLabel_;
    MapLegend* legend_;
};
