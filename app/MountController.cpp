/*
 * Runs each mount as a separate orvane-cli process and tracks it until it is ready or gone.
 * mountAt resolves the folder, refuses one already in use, and starts the process and a poll
 * timer; watchReady then checks the system mount table until a fuse.orvane entry shows at the
 * point or the time limit passes. readErrors logs each standard error line and keeps the last one,
 * which ended uses to explain a mount that stopped before it was ready. Each Mount record is owned
 * by mounts_, while its process and timer are children of the controller. forget cuts every
 * callback before it drops a record, and unmountAll terminates every process and waits for each in
 * turn.
 */
#include "MountController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "MountInfo.h"
#include "WindowDialogs.h"

namespace {

const char* const kErrorTitle = "Mount Error";
// How often a starting mount is looked for in the mount table, and how long it may take.
constexpr int kReadyPollMs = 50;
// Polling every 50 ms for up to 120000 ms makes at most about 2400 checks before the mount is
// given up.
constexpr int kReadyLimitMs = 120000;
// How long a mount may take to end when the window closes before it is killed.
constexpr int kEndLimitMs = 10000;

// A folder counts as mounted only if the table lists it with the type fuse.orvane, so another file
// system already mounted there never reads as ready.
bool isOrvaneMount(const QString& point)
{
    const std::optional<orvane::MountInfo> found = orvane::MountInfo::Find(point.toStdString());
    return found && found->type == "fuse.orvane";
}

} // namespace

// ready is set once the point shows in the mount table. partialLine holds standard error text
// after the last newline until the rest of the line arrives. lastLine holds the latest complete
// line or a reason set by the controller.
struct MountController::Mount {
    QProcess* process = nullptr;
    QTimer* poll = nullptr;
    QElapsedTimer started;
    QString point;
    Request request;
    bool ready = false;
    QString partialLine;
    QString lastLine;
};

MountController::MountController(const WindowContext& context, QObject* parent) : QObject(parent), context_(context)
{
}

// Destruction still blocks until each mount process ends or is killed, within the end limits.
MountController::~MountController()
{
    // The window's log may be gone by now: nothing is told.
    unmountAll(false);
}

// A program set with setProgram comes first. Otherwise two places beside the executable are tried,
// then PATH. An empty result means none was found, and mountAt reports that.
QString MountController::program() const
{
    if (!program_.isEmpty())
        return program_;
    const QDir here(QCoreApplication::applicationDirPath());
    // Installed, both programs share a folder; in a build tree they sit in sibling folders.
    for (const QString& candidate : {here.filePath(QStringLiteral("orvane-cli")), here.filePath(QStringLiteral("../cli/orvane-cli"))})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("orvane-cli"));
}

void MountController::mount(const Request& request)
{
    const QString folder = context_.dialogs().chooseFolder(
        context_.window, QStringLiteral("Select Mount Point (an Empty Folder)"), WindowDialogs::startFolder());
    // A cancelled folder dialog gives an empty path, and nothing is mounted.
    if (!folder.isEmpty())
        mountAt(request, folder);
}

void MountController::mountAt(const Request& request, const QString& folder)
{
    // The mount table names the folder as the kernel resolved it.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    // A symlinked folder such as /mnt/b pointing to /srv/b becomes /srv/b. For a folder that does
    // not exist, canonicalFilePath is empty, so the absolute path is used instead.
    const QString point = resolved.isEmpty() ? QFileInfo(folder).absoluteFilePath() : resolved;
    // find checks the point against every tracked mount, whether starting or ready, so a second
    // mount on the same folder is refused even before the first one is ready.
    if (find(point)) {
        context_.dialogs().inform(context_.window, QMessageBox::Warning, QLatin1String(kErrorTitle),
                                  point + QStringLiteral(": a backup is already mounted there."));
        return;
    }
    const QString cli = program();
    if (cli.isEmpty()) {
        context_.dialogs().inform(context_.window, QMessageBox::Critical, QLatin1String(kErrorTitle),
                                  QStringLiteral("orvane-cli was found neither beside this program nor on PATH."));
        return;
    }
    auto mount = std::make_unique<Mount>();
    // The raw pointer made is captured by the signal lambdas. It stays valid while its unique_ptr
    // is in mounts_, and forget disconnects those signals before erasing it.
    Mount* made = mount.get();
    made->point = point;
    made->request = request;
    made->process = new QProcess(this);
    // Standard output is thrown away; only standard error is read, for the log and for failure
    // reasons.
    made->process->setStandardOutputFile(QProcess::nullDevice());
    connect(made->process, &QProcess::readyReadStandardError, this, [this, made] { readErrors(made); });
    connect(made->process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, made](int exitCode, QProcess::ExitStatus) { ended(made, exitCode); });
    // Only FailedToStart is handled here. Qt emits no finished signal in that case, so ended is
    // called directly with exit code -1. Other errors, such as a crash, are followed by finished.
    connect(made->process, &QProcess::errorOccurred, this, [this, made](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        made->lastLine = QStringLiteral("cannot start ") + made->process->program() + QStringLiteral(": ")
            + made->process->errorString();
        ended(made, -1);
    });
    made->poll = new QTimer(this);
    connect(made->poll, &QTimer::timeout, this, [this, made] { watchReady(made); });
    // The record is stored before the process starts, so find sees it and any signal from the
    // start finds it in place.
    mounts_.push_back(std::move(mount));

    // --foreground keeps the process alive for as long as the mount lasts, so its exit is what
    // ended treats as the unmount.
    QStringList args = {QStringLiteral("--work-dir"), QString::fromStdString(context_.storage.WorkRoot()),
                        QStringLiteral("mount"), request.backup, point, QStringLiteral("--foreground")};
    args << request.extra;
    context_.log(QStringLiteral("Mounting %1 on %2").arg(request.label, point));
    made->started.start();
    // The clock and the poll start before the process does, so the 120 s limit also covers a slow
    // start.
    made->poll->start(kReadyPollMs);
    made->process->start(cli, args);
}

// Once the point appears, the timer stops for good and MountsChanged fires. Past the limit, a
// reason is set in lastLine and the process is asked to terminate; ended then shows whatever last
// line it holds.
void MountController::watchReady(Mount* mount)
{
    if (isOrvaneMount(mount->point)) {
        mount->poll->stop();
        mount->ready = true;
        QString line = QStringLiteral("Mounted %1 at %2").arg(mount->request.label, mount->point);
        if (!mount->request.shownPath.isEmpty()) {
            // shownPath is a path inside the backup such as /disks/disk0.img, so appending it to
            // /mnt/b gives /mnt/b/disks/disk0.img.
            const QString shown = mount->point + mount->request.shownPath;
            line += QStringLiteral("; %1 is %2").arg(QFileInfo(shown).fileName(), shown);
            // The mount is another process: looking into it does not wait on this one.
            if (QFileInfo(shown + QStringLiteral(".parts")).isDir())
                line += QStringLiteral(", its partitions are in %1.parts").arg(shown);
        }
        context_.log(line);
        emit MountsChanged();
    } else if (mount->started.elapsed() > kReadyLimitMs) {
        mount->poll->stop();
        mount->lastLine = QStringLiteral("the mount did not show within %1 s").arg(kReadyLimitMs / 1000);
        mount->process->terminate();
    }
}

// Each line the mount writes goes to the log; the last one is kept, for the
// box when the mount ends before it is ready.
void MountController::readErrors(Mount* mount)
{
    // Output can arrive mid-line, so it is appended and only complete lines are taken: "ab\ncd"
    // logs "ab" and keeps "cd" for the next read.
    mount->partialLine += QString::fromLocal8Bit(mount->process->readAllStandardError());
    int end = 0;
    while ((end = mount->partialLine.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = mount->partialLine.left(end).trimmed();
        mount->partialLine.remove(0, end + 1);
        // Blank lines are skipped, so they never replace lastLine.
        if (line.isEmpty())
            continue;
        mount->lastLine = line;
        context_.log(QStringLiteral("mount %1: %2").arg(mount->point, line));
    }
}

void MountController::ended(Mount* mount, int exitCode)
{
    readErrors(mount);
    // Leftover text with no newline counts as the last line, because a process that exits may not
    // end its final message with a newline.
    if (!mount->partialLine.trimmed().isEmpty())
        mount->lastLine = mount->partialLine.trimmed();
    const bool wasReady = mount->ready;
    // These values are copied because forget destroys the Mount record they come from.
    const QString point = mount->point, label = mount->request.label;
    const QString why = mount->lastLine.isEmpty() ? QStringLiteral("orvane-cli mount ended with status %1").arg(exitCode)
                                                  : mount->lastLine;
    // forget runs before any log line or signal, so the ended mount is already gone from
    // mountPoints when MountsChanged reaches listeners.
    forget(mount);
    // A mount that had been ready has been unmounted, which only updates the log and listeners. A
    // mount that never became ready has failed, and its reason is shown in a box.
    if (wasReady) {
        context_.log(QStringLiteral("Unmounted %1").arg(point));
        emit MountsChanged();
        return;
    }
    context_.log(QStringLiteral("Could not mount %1 on %2").arg(label, point));
    context_.dialogs().inform(context_.window, QMessageBox::Critical, QLatin1String(kErrorTitle), why);
}

void MountController::unmount(const QString& point)
{
    // An unknown point is ignored. Otherwise nothing changes until the process exits and ended
    // removes the record.
    Mount* mount = find(point);
    if (!mount)
        return;
    context_.log(QStringLiteral("Unmounting %1").arg(point));
    // The mount unmounts itself on SIGTERM, lazily where a file is still open, and exits.
    mount->process->terminate();
}

// The processes are disconnected first, so neither ended nor readErrors runs through a signal
// while waiting, and no record is erased mid-loop. Every process is sent terminate before any
// wait, so they all shut down at once.
void MountController::unmountAll(bool tell)
{
    if (mounts_.empty())
        return;
    for (const auto& mount : mounts_) {
        mount->process->disconnect(this);
        mount->poll->stop();
        mount->process->terminate();
    }
    for (const auto& mount : mounts_) {
        // A process still running after 10 s is killed. A killed mount cannot unmount itself, so
        // fusermount3 -u -z detaches the point lazily. In the worst case one mount costs about 20
        // s of waiting plus that command.
        if (!mount->process->waitForFinished(kEndLimitMs)) {
            mount->process->kill();
            mount->process->waitForFinished(kEndLimitMs);
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), mount->point});
        }
        if (tell) {
            readErrors(mount.get());   // what it said on its way out
            if (mount->ready)
                context_.log(QStringLiteral("Unmounted %1").arg(mount->point));
        }
        delete mount->process;
        delete mount->poll;
    }
    // Every record is dropped at once; a mount that never became ready is removed without a box.
    mounts_.clear();
    if (tell)
        emit MountsChanged();
}

QStringList MountController::mountPoints() const
{
    QStringList points;
    for (const auto& mount : mounts_)
        if (mount->ready)
            points << mount->point;
    return points;
}

bool MountController::busy() const
{
    // Counts the mounts whose point has not yet shown in the mount table.
    return std::any_of(mounts_.begin(), mounts_.end(), [](const auto& mount) { return !mount->ready; });
}

// Matches the resolved point string exactly, or returns nullptr.
MountController::Mount* MountController::find(const QString& point) const
{
    for (const auto& mount : mounts_)
        if (mount->point == point)
            return mount.get();
    return nullptr;
}

// Nothing of the mount may call back once it is gone: a box shown after this
// turns the event loop, in which its timer would otherwise still fire.
void MountController::forget(Mount* mount)
{
    mount->poll->stop();
    mount->poll->disconnect(this);
    mount->process->disconnect(this);
    mount->process->deleteLater();
    mount->poll->deleteLater();
    // Erasing destroys the Mount, so the pointer passed in must not be used after this call. The
    // process and timer, as children of the controller, are freed later by deleteLater.
    mounts_.erase(std::remove_if(mounts_.begin(), mounts_.end(), [mount](const auto& held) { return held.get() == mount; }),
                  mounts_.end());
}
