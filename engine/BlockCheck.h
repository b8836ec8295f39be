#pragma once
// How closely each block read is checked. Off: only what cannot be read or
// decoded is said. Default: besides, every LZ4 block's unpacked data against
// the CRC-32C in its header and every plain block against its MD5 (it carries
// nothing else). Full: every block against its MD5 as well.

namespace orvane {

enum class BlockCheck { Off, Default, Full };

} // namespace orvane
