// fuzz_scan: the input is a file the user asks to salvage, packed
// (PackedContainer.h). It is scanned sector by sector and, when it looks like
// a container, its banks are paired and its blockstore and root folder (or
// lost files) rebuilt.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BlockstoreRebuild.h"
#include "FuzzSupport.h"
#include "PackedContainer.h"
#include "MetadataScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    using fuzz::PackedContainer;
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    const std::vector<uint8_t>& container = PackedContainer::Unpack(data, size);
    scratch.Prepare(container.data(), container.size());
    BackupStorage storage;
    fuzz::PrepareStorage(storage);
    if (storage.Open(scratch.ContainerPath()).ok()
        && ScanContainer(storage, TaskContext::Silent()) == ScanOutcome::Container) {
        ScanRecordList records;
        LoadScanRecords(storage, records);
        RebuildFromScan(storage, records, TaskContext::Silent());
    }
    storage.Close();
    return 0;
}
