/*
 * Opens one stored disk path as it stood at a restore point. It logs the point's missing pieces,
 * then asks the set to build a `PointFileSource` for the path and reports the blocks no file of
 * the chain holds. Finally it moves that source into the shared reader and emits how many blocks
 * are held. Status and progress go through the thread's own task.
 */
#include "OpenPointFileThread.h"

#include "PointFileSource.h"

namespace {

QString text(const std::string& line)
{
    // The explicit length takes the whole string, including any byte that a C-string read would
    // stop at.
    return QString::fromLocal8Bit(line.data(), int(line.size()));
}

} // namespace

OpenPointFileThread::OpenPointFileThread(std::shared_ptr<orvane::StoredFileReader> reader,
                                         std::shared_ptr<const orvane::BackupSet> set,
                                         const orvane::RestorePoint* point, std::string path, std::string setName)
    : TaskThread(orvane::Task::Stage::Compiling, QStringLiteral("Reading the block lists of the chain")),
      reader_(std::move(reader)), set_(std::move(set)), point_(point), path_(std::move(path)),
      setName_(std::move(setName))
{
}

void OpenPointFileThread::work()
{
    // Every message about this point is prefixed with the folder name and the point's text in
    // parentheses.
    const std::string pointName = setName_ + " (" + set_->PointText(*point_) + ")";
    ownTask().SetStatus("Reading the block lists of the chain ...");
    for (const std::string& missing : point_->missing)
        emit UpdateData(QStringLiteral("warning: ") + text(pointName + ": " + missing));
    auto source = std::make_unique<orvane::PointFileSource>();
    std::string error;
    // On failure nothing reaches the reader and `PointFileOpened` is never emitted; the task's
    // status reads "Inconsistent File".
    if (!set_->OpenFile(*point_, path_, *source, error)) {
        emit UpdateData(text(pointName + ": " + error));
        ownTask().SetStatus("Inconsistent File");
        return;
    }
    // The block check is set while the source is still owned here, before the reader takes it.
    source->setBlockCheck(orvane::BlockCheck::Default);
    // Both counts are read now because `source` is moved into the reader below and is empty after
    // that.
    const uint64_t absent = source->AbsentBlocks();
    const uint64_t blocks = source->Map().Blocks();
    // With 1000 blocks and 40 absent, this logs "40 of its 1000 blocks …" and later emits
    // `PointFileOpened(960)`.
    if (absent > 0)
        emit UpdateData(QStringLiteral("%1: %2 of its %3 blocks are held by no file of the chain up to the point; "
                                       "they read as zeros")
                            .arg(text(pointName + ":" + orvane::BackupTree::ShownPath(path_)))
                            .arg(absent)
                            .arg(blocks));
    QString files;
    for (size_t layer = 0; layer < source->LayerCount(); ++layer)
        files += (layer ? QStringLiteral(", ") : QString()) + text(source->LayerName(layer));
    reader_->openPoint(std::move(source), set_);
    ownTask().SetStatus("Completed.");
    ownTask().SetProgress(100);
    emit UpdateData(QStringLiteral("Reading %1 at %2 from %3.")
                        .arg(text(orvane::BackupTree::ShownPath(path_)), text(set_->PointText(*point_)), files));
    // `held` is `blocks - absent`, the blocks some file of the chain up to this point supplies.
    emit PointFileOpened(blocks - absent);
}
