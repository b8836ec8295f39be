/*
 * Builds a three-point chain of ext4 images for tests. Make writes a folder tree per point, turns
 * each into a 4M image and records each point's files and description, returning mke2fs's message
 * on failure. WritePoint needs Make to have succeeded, and writes one point through
 * BackupChain::WritePoint with the previous point's files.
 */
#include "ExtPointChain.h"

#include "ExtImage.h"
#include "TestContainers.h"

namespace orvane::testing {

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

std::string ExtPointChain::Make(const std::string& work)
{
    options.blockSize = kBlock;
    options.headerBlockSize = kBlock;
    // The file system changes between points: a file rewritten, one added, one kept.
    const std::string kept(150000, 'k');
    trees[0] = {{"a.txt", "first words\n"}, {"keep.bin", kept}};
    trees[1] = {{"a.txt", "second words, longer than the first\n"}, {"keep.bin", kept}, {"new.txt", "born at 2\n"}};
    trees[2] = {{"a.txt", "third\n"}, {"keep.bin", kept}, {"new.txt", "born at 2\n"}};
    // settings.txt is equal at the first two points and replaced at the third. added.txt exists
    // from the second point on, with text naming its point.
    const std::string settings[3] = {std::string(70000, 's'), std::string(70000, 's'), "replaced whole\n"};
    const char* names[3] = {"Job2024-09-14T220000.vbk", "Job2024-09-15T220000.vib", "Job2024-09-16T220000.vib"};
    const char* times[3] = {"09/14/2024 22:00:00", "09/15/2024 22:00:00", "09/16/2024 22:00:00"};
    for (int i = 0; i < 3; ++i) {
        const std::string tree = work + "/tree" + std::to_string(i);
        for (const auto& [name, text] : trees[i])
            WriteTreeFile(tree + "/" + name, text);
        const std::string image = work + "/disk" + std::to_string(i) + ".img";
        ExtImageOptions ext;
        ext.size = "4M";
        const std::string made = MakeExtImage(tree, image, ext);
        if (!made.empty())
            return made;
        states[i] = {{"disk.img", ReadWholeFile(image)}, {"settings.txt", bytesOf(settings[i])}};
        if (i > 0)
            states[i]["added.txt"] = bytesOf("added at point 2, " + std::to_string(i) + "\n");
        points[i] = {uint64_t(i + 1), i == 0, names[i], times[i], false};
    }
    return "";
}

BuiltContainer ExtPointChain::WritePoint(int number, const std::string& path) const
{
    const int i = number - 1;
    // Points are numbered from 1, and the first gets an empty previous state. Only the third
    // passes the two names settings.txt and added.txt.
    return BackupChain::WritePoint(path, options, identity, points[i], states[i], i > 0 ? states[i - 1] : ChainFiles{},
                                   i == 2 ? std::vector<std::string>{"settings.txt", "added.txt"}
                                          : std::vector<std::string>{});
}

} // namespace orvane::testing
