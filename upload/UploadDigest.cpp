/*
 * Computes the name a backup is registered under. The file is opened and its size taken, then MD5
 * is fed chunks read by offset until the threshold or the file's size is reached. The digest is
 * then turned into hexadecimal text.
 */
#include "UploadDigest.h"

#include <cstring>
#include <vector>

#include "FileHandle.h"
#include "Md5.h"

namespace orvane::upload {

FileDigest DigestOfFileStart(const std::string& path)
{
    FileDigest digest;
    FileHandle file;
    if (file.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        digest.problem = path + ": " + std::strerror(file.LastError());
        return digest;
    }
    digest.fileSize = file.GetSize();
    Md5Stream md5;
    std::vector<uint8_t> chunk(kDigestChunk);
    uint64_t done = 0;
    // For example, a 5000-byte file is read as 4096 bytes and then 904, stopping at 5000. An empty
    // file reads nothing and gives the digest of no bytes, with ok set.
    while (done < kDigestThreshold && done < digest.fileSize) {
        const int64_t got = file.ReadAt(done, chunk.data(), chunk.size());
        // A read error leaves ok false, and no digest is reported.
        if (got < 0) {
            digest.problem = path + ": cannot read at offset " + std::to_string(done);
            return digest;
        }
        if (got == 0)
            break;   // the file was cut short after its size was taken
        md5.Update(chunk.data(), size_t(got));
        done += uint64_t(got);
    }
    digest.text = Md5::ToHex(md5.Final());
    digest.ok = true;
    return digest;
}

} // namespace orvane::upload
