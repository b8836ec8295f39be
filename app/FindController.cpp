/*
 * The explorer's Find window: a modeless dialog, built once, that searches the partition of the
 * folder the File System tab shows and hands a chosen match back to that tab. find reads that
 * partition's first LBA and type code, starts a FindThread through startWorker_, and sends its log
 * lines to the task pane. showResult fills the list and copies searchLba_ into resultLba_, so
 * activate reveals rows in the partition that was searched even if another folder is shown later.
 * Only one search runs at a time.
 */
#include "FindController.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "FileSystemTabController.h"
#include "ListingCsv.h"
#include "TaskPane.h"

FindController::FindController(const WindowContext& context, TaskPane* tasks, std::function<void(TaskThread*)> startWorker,
                               FileSystemTabController* fileSystem, std::shared_ptr<orvane::StoredFileReader> reader,
                               QWidget* window)
    : QObject(window), context_(context), tasks_(tasks), startWorker_(std::move(startWorker)), fileSystem_(fileSystem),
      reader_(std::move(reader)), window_(window)
{
    // The dialog is built once here; open only shows it again, so the pattern and the last results
    // stay while it is hidden.
    buildDialog();
}

void FindController::buildDialog()
{
    dialog_ = new QDialog(window_);
    dialog_->setWindowTitle(QStringLiteral("Find"));
    // Modeless, so the explorer stays usable while matches are revealed in it.
    dialog_->setModal(false);
    pattern_ = new QLineEdit(dialog_);
    pattern_->setPlaceholderText(QStringLiteral("Name: * any characters, ? one; letters in any case"));
    findButton_ = new QPushButton(QStringLiteral("Find"), dialog_);
    findButton_->setDefault(true);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), dialog_);
    stopButton_->setEnabled(false);
    summary_ = new QLabel(dialog_);
    results_ = new QTreeWidget(dialog_);
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    results_->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Size"), QStringLiteral("Modified (UTC)")});
    results_->header()->setStretchLastSection(false);
    // Only the path column stretches; showResult fits the size and time columns to their contents.
    results_->header()->setSectionResizeMode(PathColumn, QHeaderView::Stretch);

    auto* top = new QHBoxLayout;
    top->addWidget(pattern_, 1);
    top->addWidget(findButton_);
    top->addWidget(stopButton_);
    auto* layout = new QVBoxLayout(dialog_);
    layout->addLayout(top);
    layout->addWidget(results_, 1);
    layout->addWidget(summary_);
    dialog_->resize(700, 450);

    connect(findButton_, &QPushButton::clicked, this, &FindController::find);
    connect(pattern_, &QLineEdit::returnPressed, this, &FindController::find);
    connect(stopButton_, &QPushButton::clicked, this, &FindController::stop);
    // Enter on a row and a double click both activate it.
    connect(results_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { activate(results_->indexOfTopLevelItem(item)); });
}

void FindController::open()
{
    // Raising and activating bring an already open window to the front; selecting the pattern lets
    // typing replace it.
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    pattern_->setFocus();
    pattern_->selectAll();
}

void FindController::find()
{
    // The Find button is disabled during a search, but Enter in the pattern still reaches here.
    if (searching())
        return;
    uint64_t lba = 0, folder = 0;
    uint16_t typeCode = 0;
    // False until the tab has listed a folder, so there is no partition to search yet.
    if (!fileSystem_->shownFolder(lba, typeCode, folder)) {
        summary_->setText(QStringLiteral("Open a partition first: Find searches the partition of the folder shown."));
        return;
    }
    const QString pattern = pattern_->text();
    if (pattern.isEmpty()) {
        summary_->setText(QStringLiteral("Type a name to find; * stands for any characters, ? for one."));
        return;
    }
    // Old rows and result go first, so a failed search leaves nothing that activate could open.
    results_->clear();
    result_.reset();
    // Held apart from resultLba_, which changes only when a result arrives.
    searchLba_ = lba;
    auto* worker = new FindThread(reader_, lba, typeCode, pattern);
    // The disks stored beside this one, where its volume groups may continue.
    worker->setPeerDisks(fileSystem_->peerDisks());
    connect(worker, &FindThread::UpdateData, tasks_, &TaskPane::appendLog);
    connect(worker, &FindThread::FindCompleted, this, &FindController::showResult);
    // Runs however the worker ends: completed, stopped or failed.
    connect(worker, &QThread::finished, this, [this] {
        findButton_->setEnabled(true);
        stopButton_->setEnabled(false);
    });
    // A QPointer, which is null once the thread object is deleted; searching and stop check it.
    worker_ = worker;
    findButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    summary_->setText(QStringLiteral("Searching for %1 ...").arg(pattern));
    startWorker_(worker);
}

void FindController::stop()
{
    // Only asks the task to stop; the finished handler in find restores the buttons.
    if (worker_)
        worker_->task()->RequestStop();
}

QTreeWidgetItem* FindController::makeRow(const orvane::FoundNode& hit) const
{
    const orvane::NodeEntry& e = hit.entry;
    auto* item = new QTreeWidgetItem;
    // The path is read as UTF-8 with its own length, and a slash is put before it so it reads from
    // the partition's root.
    item->setText(PathColumn, QStringLiteral("/") + QString::fromUtf8(hit.path.data(), int(hit.path.size())));
    item->setIcon(PathColumn, QIcon(e.isFolder ? QStringLiteral(":icons/symbolfolder.png") : QStringLiteral(":icons/symbolfile.png")));
    // Folders get no size.
    if (!e.isFolder) {
        item->setText(SizeColumn, QString::number(e.size));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setText(ModifiedColumn, QString::fromStdString(orvane::ListingCsv::Time(e.modified)));
    return item;
}

void FindController::showResult(std::shared_ptr<const orvane::FindResult> result, quint64 root)
{
    // Null when the partition could not be opened; find already cleared the list and result_.
    if (!result) {
        summary_->setText(QStringLiteral("The partition cannot be opened: see the log."));
        return;
    }
    result_ = result;
    resultLba_ = searchLba_;
    resultRoot_ = root;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(int(result->found.size()));
    for (const orvane::FoundNode& hit : result->found)
        rows.append(makeRow(hit));
    results_->addTopLevelItems(rows);
    results_->resizeColumnToContents(SizeColumn);
    results_->resizeColumnToContents(ModifiedColumn);
    summary_->setText(QString::fromStdString(result->Summary()) + QStringLiteral("."));
}

void FindController::activate(int row)
{
    // indexOfTopLevelItem gives -1 for an item not at the top level.
    if (!result_ || row < 0 || size_t(row) >= result_->found.size())
        return;
    const orvane::FoundNode& hit = result_->found[size_t(row)];
    // Opens each folder of hit.folders from the root, then selects the entry once its folder is
    // listed.
    fileSystem_->revealEntry(resultLba_, resultRoot_, hit.folders, hit.entry.node);
}
