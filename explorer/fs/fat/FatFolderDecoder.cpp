/*
 * Decodes FAT folder entries into FatDirectoryEntry values. feed walks 32-byte entries and sends
 * long-name pieces into state kept between calls and short entries to takeShortEntry.
 * takeShortEntry attaches the long name only when its pieces are whole and carry the short name's
 * checksum. Short names are lowered as their case flags say and converted from code page 437 when
 * not plain ASCII. Dates become seconds since 1970 through daysFromCivil.
 */
#include "FatFolderDecoder.h"

#include <cstring>
#include <iconv.h>

#include "FatFormat.h"
#include "Utf16Text.h"

namespace orvane {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Counting years from March puts the leap day last. Tracing 1970-01-01: year becomes 1969, era
    // 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 = 719468, so
    // the result is 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

// Short names are in the volume's OEM code page; code page 437 is the one
// FAT volumes are made with by default.
std::string oemText(const std::string& bytes)
{
    bool ascii = true;
    for (unsigned char c : bytes)
        ascii = ascii && c < 0x80;
    if (ascii)
        return bytes;
    // Only names with a byte of 0x80 or above reach iconv; if it cannot be opened, or the text
    // does not convert whole, the raw bytes are returned.
    iconv_t convert = ::iconv_open("UTF-8", "CP437");
    if (convert == iconv_t(-1))
        return bytes;
    std::string in = bytes;
    // Room for every byte to grow to four; `in` is a copy because iconv takes a writable input
    // pointer.
    std::string out(bytes.size() * 4, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    const bool whole = ::iconv(convert, &from, &left, &to, &room) != size_t(-1);
    ::iconv_close(convert);
    if (!whole)
        return bytes;
    out.resize(out.size() - room);
    return out;
}

std::string trimmed(const uint8_t* bytes, size_t length)
{
    while (length > 0 && bytes[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string shortName(ByteSpan entry)
{
    uint8_t name[11];
    entry.copyTo(fat::entry::kName, name, sizeof name);
    // A stored 0x05 is put back to 0xE5, so the name keeps its real first byte.
    if (name[0] == fat::entry::kStandsForE5)
        name[0] = fat::entry::kDeleted;
    const uint8_t caseFlags = entry.u8(fat::entry::kCaseFlags);
    // Both parts lose their space padding: "README  TXT" with both case flags gives "readme.txt",
    // and an empty extension gives no dot.
    std::string base = trimmed(name, 8), extension = trimmed(name + 8, 3);
    if (caseFlags & fat::entry::kLowerCaseName)
        base = lowered(base);
    if (caseFlags & fat::entry::kLowerCaseExtension)
        extension = lowered(extension);
    return oemText(extension.empty() ? base : base + "." + extension);
}

} // namespace

uint8_t FatFolderDecoder::ShortNameChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
    return sum;
}

int64_t FatFolderDecoder::TimeOf(uint16_t date, uint16_t time)
{
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    // A date of 0, a day of 0, or a month of 0 or above 12 gives 0, the value used for no time.
    if (date == 0 || day == 0 || month == 0 || month > 12)
        return 0;
    const int64_t year = 1980 + (date >> 9);
    // Hours sit in bits 11-15, minutes in bits 5-10 and two-second steps in bits 0-4: hours 12,
    // minutes 30 and a field of 15 give 45030 seconds.
    const int64_t seconds = int64_t((time >> 11) & 0x1F) * 3600 + int64_t((time >> 5) & 0x3F) * 60 + int64_t(time & 0x1F) * 2;
    return daysFromCivil(year, month, day) * 86400 + seconds;
}

FatDirectoryEntry FatFolderDecoder::ShortEntry(ByteSpan e, uint64_t volumeOffset, bool fat32)
{
    namespace f = fat::entry;
    FatDirectoryEntry entry;
    entry.name = shortName(e);
    entry.attributes = e.u8(f::kAttributes);
    // The high 16 bits of the first cluster count only on FAT32.
    entry.firstCluster = e.u16le(f::kClusterLow) | (fat32 ? uint32_t(e.u16le(f::kClusterHigh)) << 16 : 0);
    entry.size = e.u32le(f::kFileSize);
    entry.created = TimeOf(e.u16le(f::kCreatedDate), e.u16le(f::kCreatedTime));
    // The field counts 10 ms, so dividing by 100 adds one whole second for values 100-199, and
    // only to a time that is set.
    if (entry.created != 0)
        entry.created += e.u8(f::kCreatedTenths) / 100;
    entry.modified = TimeOf(e.u16le(f::kModifiedDate), e.u16le(f::kModifiedTime));
    entry.accessed = TimeOf(e.u16le(f::kAccessedDate), 0);
    entry.offset = volumeOffset;
    return entry;
}

void FatFolderDecoder::feed(ByteSpan bytes, uint64_t volumeOffset)
{
    namespace f = fat::entry;
    // Only whole 32-byte entries are read and a trailing part is dropped; once the end entry is
    // met, later entries and later feeds are ignored.
    for (size_t at = 0; !ended_ && at + f::kSize <= bytes.size(); at += f::kSize) {
        const ByteSpan entry = bytes.sub(at, f::kSize);
        const uint8_t first = entry.u8(f::kName);
        if (first == f::kEndOfFolder) {
            ended_ = true;
        } else if (first == f::kDeleted) {
            forgetLongName();
        } else if ((entry.u8(f::kAttributes) & f::kLongNameMask) == f::kLongName) {
            takeLongNamePiece(entry);
        } else {
            takeShortEntry(entry, volumeOffset + at);
        }
    }
}

// The pieces come last first, each numbered, each with the short name's
// checksum; a piece out of turn drops what was put together.
void FatFolderDecoder::takeLongNamePiece(ByteSpan entry)
{
    namespace l = fat::long_name;
    const uint8_t ordinal = entry.u8(l::kOrdinal);
    const uint32_t number = ordinal & l::kOrdinalMask;
    // The flagged piece starts a new name: ordinal 0x43 means three pieces, or 39 units, filled
    // with 0xFFFF until the pieces arrive.
    if (ordinal & l::kLastPiece) {
        forgetLongName();
        if (number == 0 || number > l::kMaxPieces)
            return;
        units_.assign(number * l::kUnitsPerEntry, 0xFFFF);
        checksum_ = entry.u8(l::kChecksum);
        expected_ = number;
    } else if (pieces_ == 0 || number != expected_ - 1 || entry.u8(l::kChecksum) != checksum_) {
        forgetLongName();
        return;
    } else {
        expected_ = number;
    }
    // Piece n fills units (n-1)*13 onward, so pieces that arrive last first still leave the name
    // in order.
    uint16_t* units = units_.data() + (number - 1) * l::kUnitsPerEntry;
    for (size_t i = 0; i < 5; ++i)
        units[i] = entry.u16le(l::kFirstUnits + 2 * i);
    for (size_t i = 0; i < 6; ++i)
        units[5 + i] = entry.u16le(l::kSecondUnits + 2 * i);
    for (size_t i = 0; i < 2; ++i)
        units[11 + i] = entry.u16le(l::kThirdUnits + 2 * i);
    ++pieces_;
}

void FatFolderDecoder::takeShortEntry(ByteSpan entry, uint64_t volumeOffset)
{
    namespace f = fat::entry;
    uint8_t name11[11];
    entry.copyTo(f::kName, name11, sizeof name11);
    // The name is whole only when piece 1 was the last one taken and the checksum of these 11
    // bytes matches the pieces'.
    const bool longNameWhole = pieces_ != 0 && expected_ == 1 && ShortNameChecksum(name11) == checksum_;
    std::vector<uint16_t> units;
    // The units are moved out before forgetLongName, which only zeroes the piece count.
    if (longNameWhole)
        units.swap(units_);
    forgetLongName();
    const uint8_t attributes = entry.u8(f::kAttributes);
    // The volume label entry is skipped, but an entry with both the label and folder bits is kept.
    if ((attributes & f::kVolumeLabel) && !(attributes & f::kFolder))
        return;
    FatDirectoryEntry decoded = ShortEntry(entry, volumeOffset, fat32_);
    if (decoded.name == "." || decoded.name == "..")
        return;
    if (longNameWhole) {
        std::vector<uint8_t> bytes;
        // Units stop at the first 0x0000; if nothing comes before it, the short name stays.
        for (uint16_t unit : units) {
            if (unit == 0x0000)
                break;
            bytes.push_back(uint8_t(unit));
            bytes.push_back(uint8_t(unit >> 8));
        }
        if (!bytes.empty())
            decoded.name = Utf16leToUtf8(ByteSpan(bytes.data(), bytes.size()));
    }
    entries_.push_back(std::move(decoded));
}

} // namespace orvane
