#pragma once
// The explorer's Find (Ctrl+F): a window beside the explorer that searches
// the partition of the folder shown for names matching a pattern (`*`, `?`,
// any case) on a worker, with the explorer's status line and progress bar
// and a Stop of its own. The results list each match's path from the
// partition's root, its size and its modification time in UTC; activating
// one opens its folder in the tree and selects it in the table. At most
// NodeFinder::kDefaultLimit matches are listed, and the window says so.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "FindThread.h"
#include "StoredFileReader.h"
#include "WindowContext.h"

class FileSystemTabController;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TaskPane;
class TaskThread;

class FindController : public QObject {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, SizeColumn, ModifiedColumn };

    FindController(const WindowContext& context, TaskPane* tasks, std::function<void(TaskThread*)> startWorker,
                   FileSystemTabController* fileSystem, std::shared_ptr<orvane::StoredFileReader> reader,
                   QWidget* window);

    QDialog* dialog() const { return dialog_; }
    QLineEdit* patternEdit() const { return pattern_; }
    QTreeWidget* results() const { return results_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* stopButton() const { return stopButton_; }
    bool searching() const { return worker_ && !worker_->isFinished(); }

public slots:
    // Shows the find window with its pattern selected.
    void open();
    // Searches the partition of the folder shown for the pattern typed.
    void find();
    void stop();
    // Opens the folder of result `row` and selects it there.
    void activate(int row);

private:
    void buildDialog();
    void showResult(std::shared_ptr<const orvane::FindResult> result, quint64 root);
    QTreeWidgetItem* makeRow(const orvane::FoundNode& hit) const;

    WindowContext context_;
    TaskPane* tasks_;
    std::function<void(TaskThread*)> startWorker_;
    FileSystemTabController* fileSystem_;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    QWidget* window_;
    QPointer<FindThread> worker_;
    std::shared_ptr<const orvane::FindResult> result_;
    uint64_t resultLba_ = 0;       // the partition searched, and its root node
    uint64_t resultRoot_ = 0;
    uint64_t searchLba_ = 0;

    QDialog* dialog_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QPushButton* findButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* summary_ = nullptr;
    QTreeWidget* results_ = nullptr;
};
