#pragma once
// The key to the data map's colours: one small cell and a word for each
// thing the map marks, drawn with the map's own colours.

#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>

class MapLegend : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        uint8_t bits;     // a map byte that shows this colour
        QString text;
        QString toolTip;
    };

    explicit MapLegend(QWidget* parent = nullptr);

    static const QVector<Entry>& entries();
    // A map cell of the byte, as the map draws it, on the given background.
    static QPixmap swatch(uint8_t bits, const QColor& background);
};
