#pragma once
// The data map: one 8 x 12 cell per MiB of the container, coloured by what
// the engine read or recognised there. Shows the page of cells that holds the
// current index; the page moves as the engine works through the container.

#include <QMainWindow>

#include <cstdint>

class QLabel;

namespace orvane {
class DataMap;
}

class mapdisplay : public QMainWindow {
    Q_OBJECT

public:
    explicit mapdisplay(QWidget* parent = nullptr);

    void setMapLength(quint64 length);
    // Cells are read through the map on every paint, never kept.
    void setMapBytes(const orvane::DataMap* map);
    void setCurrent(quint64 index);

    int cellCount() const { return cells_; }
    quint64 currentIndex() const { return current_; }
    quint64 pageIndex() const { return page_; }
    quint64 firstIndex() const { return first_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* addValueLabel(int stretch);
    void updatePage();
    uint8_t cellByte(int i) const;
    static void choosePenAndBrush(QPainter& painter, uint8_t byte);

    quint64 mapLength_ = 0;
    const orvane::DataMap* map_ = nullptr;
    quint64 current_ = 0;
    int cells_ = 0;
    quint64 page_ = 0;
    quint64 first_ = 0;
    QLabel* currentLabel_;
    QLabel* cellsLabel_;
};
