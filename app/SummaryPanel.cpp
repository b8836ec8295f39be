/*
 * Builds a page of caption and value rows in three group boxes and gives out each value label by
 * its exact caption string, which is how the summary controller addresses them. values_ maps every
 * caption to its label; pointValues_ additionally lists the restore point labels so hiding that
 * group clears them. The badge constants are style sheets applied with setBadge, which also grows
 * the label so the padded badge fits. clear returns every label to empty and unstyled and hides
 * the point group.
 */
#include "SummaryPanel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

// The 1 and 2 badges and kOrange1 use a 6px radius and 2px padding; the 3, 4, kOrange2 and
// kOrange3 badges use 10px and 4px. Pairs such as kGreen1 and kGreen2 differ only in spacing or
// property order, so they render alike.
const char* const SummaryPanel::kGreen1 = "QLabel { color : #ffffff;  border-radius: 6px; background-color: #00a220;padding:2px;}";
const char* const SummaryPanel::kGreen2 = "QLabel { border-radius: 6px; color : #ffffff; background-color: #00a220;padding:2px;}";
const char* const SummaryPanel::kRed1 = "QLabel {  border-radius: 6px; color : #ffffff; background-color: #ff0000;padding:2px;}";
const char* const SummaryPanel::kRed2 = "QLabel { border-radius: 6px; color : #ffffff; background-color: #ff0000;padding:2px;}";
const char* const SummaryPanel::kOrange1 = "QLabel { border-radius: 6px; color : #ffffff; background-color: #ff9900;padding:2px;}";
const char* const SummaryPanel::kRed3 = "QLabel {  border-radius: 10px; color : #ffffff; background-color: #ff0000;padding:4px;}";
const char* const SummaryPanel::kRed4 = "QLabel { border-radius: 10px; color : #ffffff; background-color: #ff0000;padding:4px;}";
const char* const SummaryPanel::kOrange2 = "QLabel { border-radius: 10px; color : #ffffff; background-color: #ff9900;padding:4px;}";
const char* const SummaryPanel::kOrange3 = "QLabel {  border-radius: 10px; color : #ffffff; background-color: #ff9900;padding:4px;}";

SummaryPanel::SummaryPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    // First: while a point is chosen it is what the page is about.
    pointGroup_ = new QGroupBox(QStringLiteral("Restore Point"), this);
    auto* pointForm = new QFormLayout(pointGroup_);
    // Each label is appended to pointValues_ right after addRow stores it in values_, so the two
    // lists stay in the same order.
    for (const char* caption : {"Job:", "Machine:", "Operating System:", "Point:", "Point Type:", "Created (UTC):",
                                "Point File:", "Files Needed:", "Missing:"}) {
        addRow(pointForm, QLatin1String(caption));
        pointValues_ << value(QLatin1String(caption));
    }
    for (const char* caption : {"Files Needed:", "Missing:"})
        value(QLatin1String(caption))->setWordWrap(true);
    // Hidden until a restore point is chosen.
    pointGroup_->hide();
    layout->addWidget(pointGroup_);

    auto* fileGroup = new QGroupBox(QStringLiteral("File Information"), this);
    auto* fileForm = new QFormLayout(fileGroup);
    addRow(fileForm, QStringLiteral("Current File:"));
    // Fixed widths are used only on rows that carry badges; setBadge may widen them further.
    addRow(fileForm, QStringLiteral("File Size:"), 200);
    addRow(fileForm, QStringLiteral("File Type:"), 200);
    addRow(fileForm, QStringLiteral("Backup Type:"));
    addRow(fileForm, QStringLiteral("File Status:"), 200);
    addRow(fileForm, QStringLiteral("Warnings:"));
    addRow(fileForm, QStringLiteral("Next Step:"));
    for (const char* caption : {"Current File:", "Warnings:", "Next Step:"})
        value(QLatin1String(caption))->setWordWrap(true);
    // Section headings are rows too, with an empty value label keyed by their markup string.
    addRow(fileForm, QStringLiteral("<b>Header Information:</b>"));
    addRow(fileForm, QStringLiteral("Volume Format:"));
    addRow(fileForm, QStringLiteral("Snapshot Format:"));
    addRow(fileForm, QStringLiteral("Block Size:"));
    addRow(fileForm, QStringLiteral("Cluster Align:"));
    addRow(fileForm, QStringLiteral("<b>Metadata Information:</b>"));
    addRow(fileForm, QStringLiteral("Metadata Slots:"));
    addRow(fileForm, QStringLiteral("Metadata Banks:"));
    addRow(fileForm, QStringLiteral("Volume Blockstore Count:"));
    addRow(fileForm, QStringLiteral("Metadata Status:"), 120);
    addRow(fileForm, QStringLiteral("Blockstore Blocks:"), 120);
    addRow(fileForm, QStringLiteral("Blockstore Status:"), 120);
    addRow(fileForm, QStringLiteral("Damaged Blocks:"));
    layout->addWidget(fileGroup);

    auto* scanGroup = new QGroupBox(QStringLiteral("Scan Result"), this);
    auto* scanForm = new QFormLayout(scanGroup);
    addRow(scanForm, QStringLiteral("Current Offset:"));
    addRow(scanForm, QStringLiteral("Metadata:"));
    addRow(scanForm, QStringLiteral("Compressed Blocks:"));
    layout->addWidget(scanGroup);
    layout->addStretch(1);
}

void SummaryPanel::addRow(QFormLayout* form, const QString& caption, int fixedWidth)
{
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (fixedWidth > 0)
        label->setFixedWidth(fixedWidth);
    // values_ is keyed by caption, so a repeated caption would replace the earlier entry and leave
    // that label in the form but unreachable.
    form->addRow(new QLabel(caption, this), label);
    values_.insert(caption, label);
}

void SummaryPanel::clear()
{
    for (QLabel* label : values_) {
        label->clear();
        // The style is reset too, so badges do not survive into the next file; fixed widths and
        // minimum heights set by setBadge remain.
        label->setStyleSheet(QString());
    }
    setPointShown(false);
}

void SummaryPanel::setPointShown(bool shown)
{
    // Point rows are emptied only when hiding, so showing again starts from blank text.
    if (!shown)
        for (QLabel* label : pointValues_)
            label->clear();
    pointGroup_->setVisible(shown);
}

bool SummaryPanel::pointShown() const
{
    // isHidden rather than isVisible, so the answer does not depend on whether the panel itself is
    // on screen.
    return !pointGroup_->isHidden();
}

QLabel* SummaryPanel::value(const QString& caption) const
{
    // An unknown caption gives nullptr; setText and setBadge skip it, but callers that use the
    // label directly need an existing caption.
    return values_.value(caption, nullptr);
}

void SummaryPanel::setText(const QString& caption, const QString& text)
{
    if (QLabel* label = value(caption))
        label->setText(text);
}

void SummaryPanel::setBadge(const QString& caption, const char* styleSheet, const QString& text)
{
    if (QLabel* label = value(caption)) {
        label->setStyleSheet(QString::fromLatin1(styleSheet));
        label->setText(text);
        // Room for the badge's padding, so its text is not cut at the bottom or the end.
        label->setMinimumHeight(label->fontMetrics().height() + 10);
        // Text advance plus 16 for the padding. Only fixed-width labels (minimum equals maximum)
        // are widened, never narrowed: a 200-wide label whose badge needs 230 becomes 230 and
        // stays so until the widget is rebuilt.
        const int needed = label->fontMetrics().horizontalAdvance(text) + 16;
        if (label->minimumWidth() == label->maximumWidth() && label->width() < needed)
            label->setFixedWidth(needed);
    }
}
