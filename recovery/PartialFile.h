#pragma once
// A save is written under its name with ".partial" added and takes the name
// the user chose only once it has ended: a save that was stopped, failed or
// cut off by the program's end never stands under that name as if it were
// whole. An output that is no regular file (a device, a pipe) is written as it is.

#include <string>

namespace orvane {

class PartialFile {
public:
    static constexpr const char* kSuffix = ".partial";

    explicit PartialFile(std::string path);

    // Where the save writes until it has ended.
    const std::string& WritingPath() const { return writing_; }
    const std::string& FinalPath() const { return final_; }
    // Gives the written file its own name; false with "path: reason" in `error`.
    bool Finish(std::string& error) const;

private:
    std::string final_;
    std::string writing_;
};

} // namespace orvane
