#pragma once
// The explorer's "Export Listing": the folder shown, or the whole partition
// it lies in, written as CSV (the file table's columns, exact sizes, UTC
// times; ListingCsv) to a file the user chooses, on a worker whose status
// and progress the explorer's strip shows. "Stop Export" ends a long one.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "ExportListingThread.h"
#include "StoredFileReader.h"
#include "WindowContext.h"

class FileSystemTabController;
class QAction;
class QWidget;
class TaskPane;
class TaskThread;

class ListingExportController : public QObject {
    Q_OBJECT
public:
    ListingExportController(const WindowContext& context, TaskPane* tasks, std::function<void(TaskThread*)> startWorker,
                            FileSystemTabController* fileSystem, std::shared_ptr<orvane::StoredFileReader> reader,
                            QWidget* window);

    QAction* folderAction() const { return folderAction_; }
    QAction* partitionAction() const { return partitionAction_; }
    QAction* stopAction() const { return stopAction_; }
    bool exporting() const { return worker_ && !worker_->isFinished(); }

public slots:
    void exportFolder() { start(false); }
    void exportPartition() { start(true); }
    void stop();

private:
    void start(bool wholePartition);

    WindowContext context_;
    TaskPane* tasks_;
    std::function<void(TaskThread*)> startWorker_;
    FileSystemTabController* fileSystem_;
    std::shared_ptr<orvane::StoredFileReader> reader_;
    QWidget* window_;
    QPointer<ExportListingThread> worker_;
    QAction* folderAction_;
    QAction* partitionAction_;
    QAction* stopAction_;
};
