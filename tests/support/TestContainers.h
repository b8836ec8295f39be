#pragma once
// Helpers shared by the engine tests: sample data, opening a built container and
// collecting what the opening sequence reported.

#include <cstdint>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "ContainerBuilder.h"
#include "OpeningSequence.h"
#include "TempDir.h"

namespace orvane::testing {

// Bytes that compress but do not repeat block to block.
std::vector<uint8_t> PatternData(size_t size, uint32_t seed);
// Bytes that do not compress: LZ4 stores them as one literal run, so a byte
// flipped in the run still decodes, to wrong data.
std::vector<uint8_t> NoiseData(size_t size, uint32_t seed);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

struct OpeningLog {
    std::vector<std::string> lines;
    std::vector<std::string> events;     // "volumeError", "slots", "storage" in the order they came
    std::vector<orvane::DirItemRecord> rootItems;
    orvane::OpeningResult result;
};

OpeningLog RunOpening(orvane::BackupStorage& storage, const std::string& path);

// A scratch folder holding a container and a work root for its caches.
class ScratchContainer {
public:
    ScratchContainer() { storage.SetWorkRoot(dir.path()); }
    std::string containerPath() const { return dir.file("backup.vbk"); }
    BuiltContainer write(ContainerBuilder& builder) { return builder.write(containerPath()); }
    OpeningLog open() { return RunOpening(storage, containerPath()); }

    TempDir dir;
    orvane::BackupStorage storage;
};

// The pages of a scratch container that was opened, read by a page store of
// their own over the bank table the opening read: for tests of the page reads.
struct ScratchPages {
    explicit ScratchPages(const ScratchContainer& scratch)
    {
        file.Open(scratch.containerPath());
        pages.Attach(&file);
        pages.InstallBankTable(scratch.storage.GetBankTable());
    }

    orvane::ContainerFile file;
    orvane::PageStore pages;
};

} // namespace orvane::testing
