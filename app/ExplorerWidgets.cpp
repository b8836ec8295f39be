/*
 * Builds the explorer's table views and tool bars with one shared look: compact rows without a row
 * header, and a fixed tool bar of 16-pixel icons.
 */
#include "ExplorerWidgets.h"

#include <QHeaderView>
#include <QTableView>

namespace orvane::app {

namespace {

const char* const kToolBarStyle = "QToolBar{spacing:6px;padding:6px;border:0px;}";

} // namespace

QTableView* MakeExplorerTable()
{
    auto* table = new QTableView();
    table->verticalHeader()->hide();
    // Rows of 20 pixels, as the tree's items have.
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table only emits customContextMenuRequested; its owner builds and shows the menu.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    return table;
}

QToolBar* MakeExplorerToolBar(const QString& name, QWidget* parent)
{
    auto* bar = new QToolBar(name, parent);
    bar->setObjectName(name);
    bar->setIconSize(QSize(16, 16));
    // The bar stays where it is put and cannot be dragged away.
    bar->setMovable(false);
    bar->setStyleSheet(QString::fromLatin1(kToolBarStyle));
    return bar;
}

} // namespace orvane::app
