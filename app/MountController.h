#pragma once
// "Mount…" and "Unmount": the open backup, a restore point of a backup
// folder, or the backup that holds a stored disk, shown as a read-only file
// system on an empty folder the user chooses. Each mount is an
// `orvane-cli mount --foreground` of its own, started from beside the
// window's program: the FUSE session, its signal handling and its threads stay
// out of the window's process, and the mount reads the backup through a
// storage of its own instead of the window's, which its workers share
// without locks. A mount is ready when it shows in this process's mount
// table; a mount that ends before that has said why in one line on its
// standard error, which a box shows. Its later lines (blocks that cannot be
// read) go to the log. "Unmount" sends it SIGTERM, on which it unmounts
// itself and exits; every mount ends when the window closes.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "WindowContext.h"

class QProcess;
class QTimer;

class MountController : public QObject {
    Q_OBJECT
public:
    // What to mount: orvane-cli mount `backup` POINT `extra`.
    struct Request {
        QString backup;
        QStringList extra;       // --point N --with FILE ...
        QString label;           // how the log names it: "backup.vbk", "point 2 of Job.vbk"
        QString shownPath;       // a stored file the user mounted it for ("/disks/disk0.img"), else empty
    };

    MountController(const WindowContext& context, QObject* parent);
    ~MountController() override;

    // The orvane-cli to run; by default the one beside the window's program.
    void setProgram(const QString& program) { program_ = program; }
    QString program() const;

    // Asks for an empty folder, then mounts there.
    void mount(const Request& request);
    // Mounts on `folder` (absolute) without asking.
    void mountAt(const Request& request, const QString& folder);
    // Ends the mount on `point`; its end is told by MountsChanged.
    void unmount(const QString& point);
    // Ends every mount and waits (bounded) for each to go: the window closes.
    // `tell`: log each end and signal MountsChanged.
    void unmountAll(bool tell = true);

    // The mount points of the ready mounts, in the order they were made.
    QStringList mountPoints() const;
    // True while a mount is starting or ending.
    bool busy() const;

signals:
    // A mount became ready or ended.
    void MountsChanged();

private:
    struct Mount;
    void watchReady(Mount* mount);
    void readErrors(Mount* mount);
    void ended(Mount* mount, int exitCode);
    Mount* find(const QString& point) const;
    void forget(Mount* mount);

    WindowContext context_;
    QString program_;
    std::vector<std::unique_ptr<Mount>> mounts_;
};
