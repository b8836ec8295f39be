#pragma once
// The "Storage Summary" page: file, header and metadata values with coloured
// badges, the live counters of a scan, and the restore point chosen in a
// backup folder (shown only while one is chosen).

#include <QLabel>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QFormLayout;
class QGroupBox;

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
    // Every value and badge emptied, as before the first opening; the restore point's group hidden.
    void clear();
    // Shows the restore point's group, or empties and hides it.
    void setPointShown(bool shown);
    bool pointShown() const;

private:
    void addRow(QFormLayout* form, const QString& caption, int fixedWidth = 0);

    QMap<QString, QLabel*> values_;
    QGroupBox* pointGroup_ = nullptr;
    QList<QLabel*> pointValues_;
};
