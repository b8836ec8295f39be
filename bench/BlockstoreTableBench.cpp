// The blockstore table with a million records: time from the table refresh
// signal to a painted table, time to scroll and paint far down, and the memory
// the table takes, against reading the same cache file with `cat` in the same run.
//
//   QT_QPA_PLATFORM=offscreen orvane_bench_blockstore_table [RECORDS]   default 1000000

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ContainerBuilder.h"
#include "MainWindow.h"
#include "StoreTablesController.h"
#include "StorageAllocationModel.h"
#include "TempDir.h"

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double catSeconds(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cat failed\n");
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;

    orvane::testing::TempDir dir;
    const std::string container = dir.file("large.vbk");
    orvane::testing::ContainerBuilder builder;
    builder.addUnusedBlockstoreRecords(records);
    builder.write(container);

    const long empty = residentKiB();
    MainWindow window;
    window.resize(1280, 800);
    window.storage().SetWorkRoot(dir.path());
    window.storage().Trace().SetDeveloperLines(false);
    window.rightTabs()->setCurrentIndex(MainWindow::BlockstoreTab);
    window.show();
    window.openBackupPath(QString::fromStdString(container));
    QTableView* table = window.storeTables()->blockstoreTable();
    if (!waitFor([&] { return !window.hasRunningWorker() && uint64_t(table->model()->rowCount()) == records; })) {
        std::fprintf(stderr, "the table did not fill\n");
        return 1;
    }
    const double reference = catSeconds(window.storage().GetBlockstoreCachePath(0));

    // A second refresh, as the worker's signal would start it, timed to a painted table.
    auto start = std::chrono::steady_clock::now();
    window.UpdateStorageTableData();
    waitFor([&] { return uint64_t(table->model()->rowCount()) == records && !window.hasRunningWorker(); });
    table->viewport()->grab();
    const double refresh = seconds(start);
    QApplication::processEvents();   // releases the replaced model and its records
    const long after = residentKiB();

    // What of it the window's thread does: install a model over the loaded records and paint.
    auto* shown = static_cast<StorageAllocationModel*>(table->model());
    auto reinstalled = new StorageAllocationModel(&window);
    start = std::chrono::steady_clock::now();
    reinstalled->setRows(shown->rows());
    table->setModel(reinstalled);
    table->viewport()->grab();
    const double windowThread = seconds(start);

    start = std::chrono::steady_clock::now();
    const int steps = 50;
    for (int i = 1; i <= steps; ++i) {
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / steps * i);
        table->viewport()->grab();
    }
    const double scroll = seconds(start) / steps;

    std::printf("records %llu\n", (unsigned long long)records);
    std::printf("  cat of the blockstore cache       %8.3f s\n", reference);
    std::printf("  refresh to painted table           %8.3f s  ratio to cat %.2f\n", refresh, refresh / reference);
    std::printf("  of which on the window's thread    %8.3f s\n", windowThread);
    std::printf("  scroll and paint, per jump         %8.4f s\n", scroll);
    std::printf("  memory of window, engine and table %8ld KiB (%.1f bytes per record; a record is 76)\n",
                after - empty, double(after - empty) * 1024.0 / double(records));
    return 0;
}
