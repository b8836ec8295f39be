#!/bin/sh
# Builds the demo container DIR/demo.vbk: a 64 MiB raw disk image with an MBR
# and one ext4 partition from 1 MiB holding a few sample text files, stored as
# "disk0.img" (type 5), and a folder "Config" with one small text file.
#
#   tools/make-demo.sh DIR
#
# The container builder is $ORVANE_BUILD_CONTAINER, or build/tools/orvane-build-container.
# Needs sfdisk (fdisk) and mkfs.ext4 with -d (e2fsprogs 1.43 or later).
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
out_dir=$1
builder=${ORVANE_BUILD_CONTAINER:-build/tools/orvane-build-container}
PATH=$PATH:/usr/sbin:/sbin
export PATH

if [ ! -x "$builder" ]; then
    echo "$0: container builder not found at $builder (build it, or set ORVANE_BUILD_CONTAINER)" >&2
    exit 1
fi
for tool in sfdisk mkfs.ext4 truncate dd; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is needed (install fdisk and e2fsprogs)" >&2
        exit 1
    fi
done

mkdir -p "$out_dir"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- Sample files that go into the partition.
samples=$work/samples
mkdir -p "$samples/documents" "$samples/logs"
cat >"$samples/README.txt" <<'TEXT'
Orvane demo disk
================
This ext4 file system lives in the first partition of disk0.img, a raw disk
image stored in the demo backup container. Browse it with the explorer.
TEXT
cat >"$samples/documents/meeting-notes.txt" <<'TEXT'
Meeting notes, 14 March
- Backup window moved to 02:00.
- Retention: 14 restore points, weekly full.
- Next review after the storage upgrade.
TEXT
cat >"$samples/documents/inventory.csv" <<'TEXT'
host,role,disk_gb
fs01,file server,512
db01,database,256
web01,web front end,64
TEXT
i=1
while [ $i -le 200 ]; do
    echo "2024-03-14 02:00:$(printf '%02d' $((i % 60))) backup job step $i completed"
    i=$((i + 1))
done >"$samples/logs/backup.log"

# ---- The disk: MBR with one Linux partition from sector 2048 to the end.
disk=$work/disk0.img
part=$work/partition.img
disk_mib=64
start_sector=2048
truncate -s "${disk_mib}M" "$disk"
printf 'label: dos\nstart=%s, type=83\n' "$start_sector" | sfdisk --quiet "$disk"

# The file system is made in a file of the partition's size and copied into place.
part_bytes=$(( (disk_mib * 1048576) - (start_sector * 512) ))
truncate -s "$part_bytes" "$part"
mkfs.ext4 -q -F -L demo -d "$samples" "$part"
dd if="$part" of="$disk" bs=1M seek=$((start_sector * 512 / 1048576)) conv=notrunc status=none

# ---- The container.
config=$work/settings.txt
cat >"$config" <<'TEXT'
# Demo job settings
job=Nightly disk backup
target=disk0
compression=lz4
TEXT

"$builder" "$out_dir/demo.vbk" \
    --image "disk0.img=$disk" \
    --folder Config \
    --file "Config/settings.txt=$config"
