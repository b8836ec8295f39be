#pragma once
// Remembers the window's geometry, the sizes of its splitters and the column
// widths of its tables between runs (settings group "layout"). Tables get new
// models as backups open: remembered widths are laid on each model as it
// comes, and a width the user drags is remembered at once.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QHeaderView;
class QMainWindow;
class QSplitter;
class QTableView;

class WindowLayoutMemory : public QObject {
    Q_OBJECT
public:
    explicit WindowLayoutMemory(QMainWindow* window);

    void addSplitter(QSplitter* splitter, const QString& key);
    void addColumns(QHeaderView* header, const QString& key);
    // Lays the remembered layout on the window; false when none was stored
    // (the window then keeps its first size).
    bool restore();
    void save() const;
    // Sizes the table's columns to their contents, then lays the remembered
    // widths on top; the fitting is not taken for the user's choice.
    void fitColumns(QTableView* table);

private:
    void applyWidths(QHeaderView* header, const QString& key);
    void rememberWidth(const QString& key, int section, int width);

    QMainWindow* window_;
    QList<QPair<QPointer<QSplitter>, QString>> splitters_;
    QList<QPair<QPointer<QHeaderView>, QString>> headers_;
    QHash<QString, QList<int>> widths_;
    bool applying_ = false;
};
