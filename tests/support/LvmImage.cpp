/*
 * Builds LVM disk images for tests using the real lvm2 tools. It attaches loop devices over each
 * physical volume's region, points lvm at a private config that accepts only those devices, and
 * creates the group. It then inserts the logical volumes' text into a vgcfgbackup file and
 * restores it, so the volumes get exactly the given segments. MakeLvmDisk does all this after
 * sizing or partitioning the image. WriteLogicalVolume later writes a volume's bytes at the data
 * starts recorded in LvmDisk, spreading them over stripes as the segments say.
 */
#include "LvmImage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "ExtImage.h"
#include "ExternalTool.h"
#include "PartitionedImage.h"
#include "ShellQuoted.h"

namespace orvane::testing {

namespace {

// Loop devices over the physical volumes' regions, detached whatever happens.
class LoopDevices {
public:
    // Detaching happens in the destructor, so devices attached before an early return in groupUp
    // are released too.
    ~LoopDevices()
    {
        for (const std::string& device : devices_)
            RunTool("losetup -d " + ShellQuoted(device), 30);
    }
    bool attach(const std::string& image, uint64_t offset, uint64_t length, std::string& problem)
    {
        // -f --show picks a free loop device and prints its name. A length of 0 leaves --sizelimit
        // out, so the device runs to the end of the image.
        const ToolRun run = RunTool("losetup -f --show -o " + std::to_string(offset)
                                        + (length ? " --sizelimit " + std::to_string(length) : std::string())
                                        + " " + ShellQuoted(image),
                                    30);
        std::string device = run.output.substr(0, run.output.find('\n'));
        // The first output line must name a /dev/loop device; anything else counts as a failure
        // even when the status is 0.
        if (run.status != 0 || device.rfind("/dev/loop", 0) != 0) {
            problem = "losetup: " + run.output;
            return false;
        }
        devices_.push_back(device);
        return true;
    }
    const std::vector<std::string>& devices() const { return devices_; }

private:
    std::vector<std::string> devices_;
};

std::string uuidFor(const std::string& name)
{
    std::string digits;
    // The id comes from the name alone, so the same volume name always gets the same 32
    // characters. They are then cut into groups of 6, 4, 4, 4, 4, 4 and 6.
    for (size_t i = 0; digits.size() < 32; ++i)
        digits.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(name[i % name.size()] * 7 + i * 13) % 36]);
    return digits.substr(0, 6) + "-" + digits.substr(6, 4) + "-" + digits.substr(10, 4) + "-" + digits.substr(14, 4) + "-"
         + digits.substr(18, 4) + "-" + digits.substr(22, 4) + "-" + digits.substr(26, 6);
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeConfig(const std::string& scratch, const LoopDevices& loops, std::string& problem)
{
    RunTool("mkdir -p " + ShellQuoted(scratch + "/etc"), 10);
    std::string accepted;
    for (const std::string& device : loops.devices())
        accepted += "\"a|^" + device + "$|\", ";
    std::ofstream config(scratch + "/etc/lvm.conf");
    // use_devicesfile = 0 leaves the filter to decide alone. Backups and archives are switched
    // off, and lvm neither waits on udev nor monitors.
    config << "devices { filter = [ " << accepted << "\"r|.*|\" ] use_devicesfile = 0 }\n"
           << "backup { backup = 0 archive = 0 }\n"
           << "activation { udev_sync = 0 udev_rules = 0 monitoring = 0 }\n";
    if (!config) {
        problem = "cannot write lvm.conf";
        return false;
    }
    return true;
}

std::string lvmCommand(const std::string& scratch, const std::string& command)
{
    // LVM_SYSTEM_DIR makes lvm read the lvm.conf that writeConfig wrote.
    return "LVM_SYSTEM_DIR=" + ShellQuoted(scratch + "/etc") + " LVM_SUPPRESS_FD_WARNINGS=1 " + command;
}

bool run(const std::string& command, std::string& problem, std::string* output = nullptr)
{
    const ToolRun result = RunTool(command, 60);
    if (output)
        *output = result.output;
    if (result.status == 0)
        return true;
    problem = command + ": " + result.output;
    return false;
}

bool groupUp(const std::string& image, const LvmDiskLayout& layout, const std::string& scratch, LvmDisk& disk)
{
    LoopDevices loops;
    // Stops at the first region that cannot be attached; the destructor releases the devices
    // already attached.
    for (const auto& [offset, length] : layout.pvRegions)
        if (!loops.attach(image, offset, length, disk.problem))
            return false;
    if (!writeConfig(scratch, loops, disk.problem))
        return false;
    std::string devices;
    for (const std::string& device : loops.devices())
        devices += " " + device;
    const std::string backup = scratch + "/group.txt";
    // -ff makes pvcreate write its label even when the region already carries one.
    if (!run(lvmCommand(scratch, "pvcreate -y -ff" + devices), disk.problem)
        || !run(lvmCommand(scratch, "vgcreate -s " + std::to_string(layout.extentKiB) + "k " + layout.group + devices),
                disk.problem)
        || !run(lvmCommand(scratch, "vgcfgbackup -f " + ShellQuoted(backup) + " " + layout.group), disk.problem))
        return false;
    std::string text = readWhole(backup);
    std::string volumes = "\tlogical_volumes {\n";
    for (const LvmVolume& volume : layout.volumes)
        volumes += LvmVolumeText(volume);
    volumes += layout.extraText + "\t}\n";
    // The volumes block goes just before the last closing brace in the backup text, so it lands
    // inside the section that brace closes.
    const size_t close = text.rfind('}');
    if (close == std::string::npos) {
        disk.problem = "vgcfgbackup wrote no group";
        return false;
    }
    text.insert(close, volumes);
    std::ofstream(backup, std::ios::trunc) << text;
    std::string pvs;
    // vgcfgrestore loads the edited text as the group's metadata. lvs and pvs then report what lvm
    // made of it.
    if (!run(lvmCommand(scratch, "vgcfgrestore -f " + ShellQuoted(backup) + " " + layout.group), disk.problem)
        || !run(lvmCommand(scratch, "lvs --noheadings -o vg_name,lv_name,lv_size --units b --nosuffix " + layout.group),
                disk.problem, &disk.lvs)
        || !run(lvmCommand(scratch, "pvs --noheadings -o pv_name,pe_start --units b --nosuffix" + devices), disk.problem,
                &pvs))
        return false;
    // Each device's data start, in the order the regions were given.
    std::istringstream lines(pvs);
    std::string name;
    uint64_t start = 0;
    disk.dataStart.assign(layout.pvRegions.size(), 0);
    // pe_start is counted from the start of the device, so adding the region's offset gives an
    // image offset. For example, a region at 1048576 with pe_start 1048576 has its data at
    // 2097152.
    while (lines >> name >> start)
        for (size_t i = 0; i < loops.devices().size(); ++i)
            if (loops.devices()[i] == name)
                disk.dataStart[i] = layout.pvRegions[i].first + start;
    return true;
}

std::string sortedLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string vg, lv, bytes;
    while (in >> vg >> lv >> bytes)
        lines.push_back(vg + " " + lv + " " + bytes);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

} // namespace

LvmDiskLayout TwoLvmPartitions(const std::string& group, uint64_t diskBytes, uint64_t firstSectors, uint64_t secondStart,
                               uint64_t secondSectors)
{
    LvmDiskLayout layout;
    layout.diskBytes = diskBytes;
    // Two MBR partitions of type 8e, the first starting at sector 2048.
    layout.sfdiskScript = "label: dos\nstart=2048, size=" + std::to_string(firstSectors) + ", type=8e\nstart="
                        + std::to_string(secondStart) + ", size=" + std::to_string(secondSectors) + ", type=8e\n";
    // Sectors become bytes at 512 each; for example, the first region starts at 2048 × 512 =
    // 1048576.
    layout.pvRegions = {{2048 * 512, firstSectors * 512}, {secondStart * 512, secondSectors * 512}};
    layout.group = group;
    return layout;
}

LvmDiskLayout TwoWholeDiskVolumes(const std::string& group, uint64_t diskBytes)
{
    LvmDiskLayout layout;
    // No partition table here: the two volumes lie back to back, each diskBytes long, and
    // SplitImage can cut them apart.
    layout.diskBytes = 2 * diskBytes;
    layout.pvRegions = {{0, diskBytes}, {diskBytes, diskBytes}};
    layout.group = group;
    return layout;
}

void SplitImage(const std::string& image, uint64_t at, const std::string& first, const std::string& second)
{
    std::ifstream in(image, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        throw std::runtime_error("cannot read " + image);
    // A cut past the end is clamped, so the first file gets every byte and the second file is
    // empty.
    at = std::min<uint64_t>(at, bytes.size());
    std::ofstream(first, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(at));
    std::ofstream(second, std::ios::binary | std::ios::trunc)
        .write(bytes.data() + at, std::streamsize(bytes.size() - at));
}

std::string LvmVolumeText(const LvmVolume& volume)
{
    std::ostringstream text;
    text << "\t\t" << volume.name << " {\n\t\t\tid = \"" << uuidFor(volume.name) << "\"\n"
         << "\t\t\tstatus = [\"READ\", \"WRITE\", \"VISIBLE\"]\n\t\t\tflags = []\n"
         << "\t\t\tsegment_count = " << volume.segments.size() << "\n";
    // Each segment's start_extent is the sum of the extents before it; segments of 10 and 5
    // extents start at 0 and 10.
    uint64_t start = 0;
    for (size_t i = 0; i < volume.segments.size(); ++i) {
        const LvmSegment& segment = volume.segments[i];
        text << "\t\t\tsegment" << i + 1 << " {\n\t\t\t\tstart_extent = " << start << "\n\t\t\t\textent_count = "
             << segment.extents << "\n\t\t\t\ttype = \"striped\"\n\t\t\t\tstripe_count = " << segment.stripes.size() << "\n";
        if (segment.stripes.size() > 1)
            text << "\t\t\t\tstripe_size = " << segment.stripeSectors << "\n";
        text << "\t\t\t\tstripes = [\n";
        for (size_t s = 0; s < segment.stripes.size(); ++s)
            text << "\t\t\t\t\t\"pv" << segment.stripes[s].pv << "\", " << segment.stripes[s].extent
                 << (s + 1 < segment.stripes.size() ? ",\n" : "\n");
        text << "\t\t\t\t]\n\t\t\t}\n";
        start += segment.extents;
    }
    text << "\t\t}\n";
    return text.str();
}

LvmDisk MakeLvmDisk(const std::string& image, const LvmDiskLayout& layout, const std::string& scratch)
{
    LvmDisk disk;
    for (const char* tool : {"losetup", "pvcreate", "vgcreate", "vgcfgbackup", "vgcfgrestore", "lvs", "pvs"})
        if (!HaveProgram(tool)) {
            disk.skipped = true;
            disk.problem = std::string(tool) + " is not installed (lvm2)";
            return disk;
        }
    // Without root or a free loop device, the disk is marked skipped instead of failed.
    if (::geteuid() != 0 || RunTool("losetup -f", 10).status != 0) {
        disk.skipped = true;
        disk.problem = "loop devices are not available (they need root and a free /dev/loopN)";
        return disk;
    }
    if (!layout.sfdiskScript.empty()) {
        if (!MakePartitionedImage(image, layout.diskBytes, layout.sfdiskScript)) {
            disk.problem = "sfdisk refused the layout";
            return disk;
        }
    } else {
        // Creating or emptying the file first means truncate yields an image of diskBytes zeros.
        std::ofstream(image, std::ios::binary | std::ios::trunc);
        if (::truncate(image.c_str(), off_t(layout.diskBytes)) != 0) {
            disk.problem = "cannot size " + image;
            return disk;
        }
    }
    if (groupUp(image, layout, scratch, disk))
        disk.lvs = sortedLines(disk.lvs);
    return disk;
}

void WriteLogicalVolume(const std::string& image, const LvmDiskLayout& layout, const LvmDisk& disk,
                        const LvmVolume& volume, const std::string& bytes)
{
    const uint64_t extentBytes = uint64_t(layout.extentKiB) * 1024;
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    uint64_t done = 0;
    for (const LvmSegment& segment : volume.segments) {
        const uint64_t length = segment.extents * extentBytes;
        // An unstriped segment is written as one chunk. A striped one is written in chunks of
        // stripeSectors × 512 bytes, handed round-robin to its stripes.
        const uint64_t chunk = segment.stripes.size() > 1 ? segment.stripeSectors * 512 : length;
        // Writing stops where bytes run out; the rest of the volume is left untouched.
        for (uint64_t at = 0; at < length && done + at < bytes.size(); at += chunk) {
            const uint64_t index = at / chunk;
            const LvmStripe& stripe = segment.stripes[index % segment.stripes.size()];
            // For example, with two stripes, chunk 3 goes to stripe 1 at row 1, so it lands one
            // chunk past that stripe's first extent on its volume.
            const uint64_t target = disk.dataStart.at(stripe.pv) + stripe.extent * extentBytes
                                  + (index / segment.stripes.size()) * chunk;
            out.seekp(std::streamoff(target));
            out.write(bytes.data() + done + at, std::streamsize(std::min<uint64_t>(chunk, bytes.size() - done - at)));
        }
        // done moves on by the whole segment length, even when bytes ended inside the segment.
        done += length;
    }
    if (!out)
        throw std::runtime_error("cannot write the logical volume " + volume.name + " into " + image);
}

} // namespace orvane::testing
