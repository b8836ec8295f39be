#pragma once
// Searches a partition's folders for names that match a pattern on a worker
// thread (NodeFinder over a volume of its own). Its task only reports: the
// status says which folder is read, the progress how much of the root is
// done, and the find window's Stop asks the task to stop.

#include <QMetaType>
#include <QString>
#include <memory>

#include "LvmPeerDisks.h"
#include "NodeFinder.h"
#include "StoredFileReader.h"
#include "TaskThread.h"

Q_DECLARE_METATYPE(std::shared_ptr<const orvane::FindResult>)

class FindThread : public TaskThread {
    Q_OBJECT
public:
    FindThread(std::shared_ptr<const orvane::StoredFileReader> reader, uint64_t partitionLba, uint16_t typeCode,
               QString pattern, size_t limit = orvane::NodeFinder::kDefaultLimit);

    void setPeerDisks(std::shared_ptr<orvane::LvmPeerDisks> peers) { peers_ = std::move(peers); }

signals:
    void UpdateData(QString text);
    // The search has ended: what it found below the root node `root`; none when the partition could not be opened.
    void FindCompleted(std::shared_ptr<const orvane::FindResult> result, quint64 root);

protected:
    void work() override;
    void reportLine(const QString& line) override { emit UpdateData(line); }

private:
    std::shared_ptr<const orvane::StoredFileReader> reader_;
    std::shared_ptr<orvane::LvmPeerDisks> peers_;
    uint64_t partitionLba_;
    uint16_t typeCode_;
    QString pattern_;
    size_t limit_;
};
