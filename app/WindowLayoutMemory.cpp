/*
 * Stores and restores the window's layout under the layout settings group. Callers register
 * splitters and table headers under keys, then call restore once; restore loads every column width
 * into widths_ before it applies splitter sizes, column widths and geometry, and save writes them
 * back. widths_ carries widths across model changes: sectionCountChanged lays them on each new
 * model, and sectionResized records what the user drags. applying_ keeps the class's own resizing
 * out of that record.
 */
#include "WindowLayoutMemory.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QSplitter>
#include <QTableView>

#include "WindowSettings.h"

namespace {

QString settingFor(const char* kind, const QString& key)
{
    // Keys take the form layout/splitter/KEY or layout/columns/KEY.
    return QStringLiteral("layout/%1/%2").arg(QLatin1String(kind), key);
}

QList<int> intsOf(const QVariant& value)
{
    QList<int> numbers;
    for (const QVariant& item : value.toList())
        numbers.append(item.toInt());
    return numbers;
}

QVariantList variantsOf(const QList<int>& numbers)
{
    QVariantList list;
    for (int n : numbers)
        list.append(n);
    return list;
}

} // namespace

WindowLayoutMemory::WindowLayoutMemory(QMainWindow* window) : QObject(window), window_(window) {}

void WindowLayoutMemory::addSplitter(QSplitter* splitter, const QString& key)
{
    // A QPointer turns null when its splitter is destroyed, so restore and save skip that
    // splitter.
    splitters_.append({QPointer<QSplitter>(splitter), key});
}

void WindowLayoutMemory::addColumns(QHeaderView* header, const QString& key)
{
    headers_.append({QPointer<QHeaderView>(header), key});
    connect(header, &QHeaderView::sectionCountChanged, this, [this, header, key](int, int count) {
        // A header that drops to zero sections has nothing to size; the widths are laid on again
        // once sections come back.
        if (count > 0)
            applyWidths(header, key);
    });
    connect(header, &QHeaderView::sectionResized, this, [this, header, key](int section, int, int width) {
        // Only the user's drags and the window's own sizing of a shown table count.
        if (!applying_ && header->isVisible() && width > 0)
            rememberWidth(key, section, width);
    });
}

bool WindowLayoutMemory::restore()
{
    WindowSettings settings;
    for (const auto& entry : headers_)
        widths_[entry.second] = intsOf(settings.value(settingFor("columns", entry.second)));
    for (const auto& entry : splitters_) {
        const QList<int> sizes = intsOf(settings.value(settingFor("splitter", entry.second)));
        // Stored sizes apply only when their count matches the splitter's current pane count, so
        // sizes saved for another number of panes are ignored.
        if (entry.first && sizes.size() == entry.first->count())
            entry.first->setSizes(sizes);
    }
    for (const auto& entry : headers_)
        if (entry.first)
            applyWidths(entry.first, entry.second);
    const QByteArray geometry = settings.value(QStringLiteral("layout/geometry")).toByteArray();
    // False when no geometry was stored or restoreGeometry rejects it, so the caller can choose a
    // first size itself.
    return !geometry.isEmpty() && window_->restoreGeometry(geometry);
}

void WindowLayoutMemory::save() const
{
    WindowSettings settings;
    settings.setValue(QStringLiteral("layout/geometry"), window_->saveGeometry());
    for (const auto& entry : splitters_)
        if (entry.first)
            settings.setValue(settingFor("splitter", entry.second), variantsOf(entry.first->sizes()));
    // Only remembered widths are written, not the headers' live sizes. A section that was never
    // dragged stays 0 and is left alone on restore.
    for (auto it = widths_.constBegin(); it != widths_.constEnd(); ++it)
        if (!it.value().isEmpty())
            settings.setValue(settingFor("columns", it.key()), variantsOf(it.value()));
}

void WindowLayoutMemory::fitColumns(QTableView* table)
{
    QHeaderView* header = table->horizontalHeader();
    // applying_ brackets the fit so the sectionResized handler does not store these automatic
    // widths as the user's.
    applying_ = true;
    table->resizeColumnsToContents();
    applying_ = false;
    for (const auto& entry : headers_)
        if (entry.first == header)
            applyWidths(header, entry.second);
}

void WindowLayoutMemory::applyWidths(QHeaderView* header, const QString& key)
{
    const QList<int> widths = widths_.value(key);
    applying_ = true;
    // The last column of a stretching header takes what is left.
    const int last = header->stretchLastSection() ? header->count() - 1 : header->count();
    for (int section = 0; section < widths.size() && section < last; ++section)
        if (widths[section] > 0)
            header->resizeSection(section, widths[section]);
    applying_ = false;
}

void WindowLayoutMemory::rememberWidth(const QString& key, int section, int width)
{
    QList<int>& widths = widths_[key];
    // Pads with zeros so that section 4 can be stored before sections 0 to 3; applyWidths skips
    // the zero entries.
    while (widths.size() <= section)
        widths.append(0);
    widths[section] = width;
}
