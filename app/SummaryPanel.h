#pragma once
// The "Storage Summary" page: file, header and metadata values with coloured
// badges, and the live counters of a scan.

#include <QLabel>
#include <QMap>
#include <QString>
#include <QWidget>

class QFormLayout;

class SummaryPanel : public QWidget {
    Q_OBJECT
public:
    // Badge style sheets: white text on a coloured, rounded background.
    static const char* const kGreen1;
    static const char* const kGreen2;
    static const char* const kRed1;
    static const char* const kRed2;
    static const char* const kOrange1;
    static const char* const kRed3;
    static const char* const kRed4;
    static const char* const kOrange2;
    static const char* const kOrange3;

    explicit SummaryPanel(QWidget* parent = nullptr);

    // The value label of a row, by its caption ("Current File:", "Metadata Status:" ...).
    QLabel* value(const QString& caption) const;
    void setText(const QString& caption, const QString& text);
    // Sets the text and the badge; a badge stays until another one replaces it.
    void setBadge(const QString& caption, const char* styleSheet, const QString& text);
    // Every value and badge emptied, as before the first opening.
    void clear();

private:
    void addRow(QFormLayout* form, const QString& caption, int fixedWidth = 0);

    QMap<QString, QLabel*> values_;
};
