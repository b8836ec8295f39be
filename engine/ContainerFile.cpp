#include "ContainerFile.h"

namespace orvane {

int ContainerFile::Open(const std::string& path)
{
    int result = file_.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting);
    size_ = result == 0 ? file_.GetSize() : 0;
    return result;
}

int64_t ContainerFile::ReadAt(uint64_t offset, void* buffer, size_t length) const
{
    if (offset > size_)
        return 0;
    return file_.ReadAt(offset, buffer, length);
}

} // namespace orvane
