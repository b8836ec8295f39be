#pragma once
// The explorer's tables and tool bars, as each of its tabs makes them.

#include <QIcon>
#include <QString>
#include <QToolBar>
#include <QToolButton>

class QTableView;
class QWidget;

namespace orvane::app {

// Rows selected whole, one at a time, not editable; a context menu on request.
QTableView* MakeExplorerTable();
QToolBar* MakeExplorerToolBar(const QString& name, QWidget* parent);

// A button named and tipped `tip` that calls `slot` of `receiver`.
template <typename Receiver, typename Slot>
QToolButton* AddExplorerTool(QToolBar* bar, const QString& icon, const QString& tip, Receiver* receiver, Slot slot)
{
    auto* button = new QToolButton(bar);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    button->setObjectName(tip);
    QObject::connect(button, &QToolButton::clicked, receiver, slot);
    bar->addWidget(button);
    return button;
}

} // namespace orvane::app
