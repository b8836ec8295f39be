#pragma once
// "Dump BlockStore" (the default sequence, after its warning) and "Dump
// BlockStore Rebuilt": the blockstore's blocks into one raw file the user
// chooses, never the backup itself.

#include <QObject>

#include "WindowContext.h"

class BlockstoreDumpController : public QObject {
    Q_OBJECT
public:
    BlockstoreDumpController(const WindowContext& context, QObject* parent);

public slots:
    void DumpBlockStore();
    void DumpBlockStoreFull();

private:
    void startDump(int mode);

    WindowContext context_;
};
