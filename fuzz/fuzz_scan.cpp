// fuzz_scan: the input is a file the user asks to salvage. It is scanned
// sector by sector and, when it looks like a container, its banks are paired
// and its blockstore and root folder (or lost files) rebuilt.

#include <cstddef>
#include <cstdint>

#include "BlockstoreRebuild.h"
#include "FuzzSupport.h"
#include "MetadataScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvane;
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    scratch.Prepare(data, size);
    BackupStorage storage;
    fuzz::PrepareStorage(storage);
    if (storage.Open(scratch.ContainerPath()) == RESULT_OK && ScanContainer(storage, TaskContext::Silent()) == RESULT_OK) {
        ScanRecordList records;
        LoadScanRecords(storage, records);
        RebuildFromScan(storage, records, TaskContext::Silent());
    }
    storage.Close();
    return 0;
}
