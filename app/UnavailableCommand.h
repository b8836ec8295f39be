#pragma once
// A command whose work is not built yet stays visible but disabled, and says
// so where the user looks: its tool tip and the status bar.

#include <QAction>
#include <QString>
#include <QWidget>

inline void MarkUnavailable(QAction* action, const QString& why)
{
    action->setEnabled(false);
    action->setToolTip(why);
    action->setStatusTip(why);
}

inline void MarkUnavailable(QWidget* widget, const QString& why)
{
    widget->setEnabled(false);
    widget->setToolTip(why);
    widget->setStatusTip(why);
}
