#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS (default
# 60): fuzz_open, fuzz_compile, fuzz_bytes, fuzz_patched, fuzz_scan, fuzz_ext, fuzz_xfs,
# fuzz_fat, fuzz_vhdx, fuzz_ntfs, fuzz_partitions, fuzz_lvm, fuzz_tree, fuzz_save, fuzz_login, fuzz_summary (ORVANE_FUZZ_HARNESSES="fuzz_ntfs ..."
# runs only those named). The fuzzing runs in build-fuzz/, built with
# UndefinedBehaviorSanitizer only (several times faster); the corpus it leaves
# is then replayed once by the same harness built with AddressSanitizer too,
# in build-fuzz-asan/.
# Prints each harness's executions, executions per second and coverage; exits
# with 1 when any harness met a crash, a leak, a timeout or ran out of memory
# (the input that did it is in build-fuzz/artifacts/<harness>/, the log beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

scripts/install-deps.sh
scripts/build.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DORVANE_FUZZ=ON -DORVANE_FUZZ_ASAN=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh build-fuzz-asan -DCMAKE_CXX_COMPILER=clang++-14 -DORVANE_FUZZ=ON -DORVANE_FUZZ_ASAN=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

dir=build-fuzz
asan_dir=build-fuzz-asan
seeds=$dir/fuzz/seeds
# Real samples are used in place; test13.vbk is unpacked into the build folder.
# They are found beside the clone (../shared/testdata) or where ORVANE_TESTDATA says.
testdata=${ORVANE_TESTDATA:-$PWD/../shared/testdata}
if [ ! -d "$testdata" ]; then
  echo "note: no sample containers at $testdata (set ORVANE_TESTDATA): the container harnesses start from the builder's seeds only"
fi
samples=()
# The container harnesses take containers packed (fuzz/PackedContainer.h).
mkdir -p "$dir/samples"
if [ -f "$testdata/agent-incremental.vib" ]; then
  [ -f "$dir/samples/agent-incremental.packed" ] ||
    "$dir/fuzz/orvane-fuzz-seeds" --pack "$testdata/agent-incremental.vib" "$dir/samples/agent-incremental.packed"
  samples+=("$dir/samples/agent-incremental.packed")
fi
if [ -f "$testdata/test13.vbk.gz" ]; then
  [ -f "$dir/samples/test13.vbk" ] || gzip -dc "$testdata/test13.vbk.gz" > "$dir/samples/test13.vbk"
  [ -f "$dir/samples/test13.packed" ] || "$dir/fuzz/orvane-fuzz-seeds" --pack "$dir/samples/test13.vbk" "$dir/samples/test13.packed"
  samples+=("$dir/samples/test13.packed")
fi
bank_sample=()
if [ -f "$testdata/bank-header-00189000.bank" ]; then
  bank_sample=("-seed_inputs=$testdata/bank-header-00189000.bank")
fi
container_samples=()
if [ ${#samples[@]} -gt 0 ]; then
  container_samples=("-seed_inputs=$(IFS=,; echo "${samples[*]}")")
fi

# Small ext file systems for fuzz_ext, made by mke2fs when it is there.
ext_seeds=$dir/seeds-ext
mkdir -p "$ext_seeds"
if command -v mke2fs >/dev/null && [ ! -f "$ext_seeds/written" ]; then
  tree=$(mktemp -d)
  mkdir -p "$tree/folder/inner"
  printf 'hello\n' > "$tree/folder/inner/file.txt"
  printf 'abc' > "$tree/small"
  : > "$tree/empty"
  truncate -s 40000 "$tree/sparse"
  printf 'end' >> "$tree/sparse"
  ln -s small "$tree/link"
  mke2fs -q -F -t ext2 -b 1024 -N 32 -d "$tree" "$ext_seeds/ext2-1k.img" 128K >/dev/null
  mke2fs -q -F -t ext2 -b 1024 -N 32 -O ^filetype -d "$tree" "$ext_seeds/ext2-untyped.img" 128K >/dev/null
  mke2fs -q -F -t ext4 -b 1024 -N 32 -O ^has_journal -d "$tree" "$ext_seeds/ext4-1k.img" 128K >/dev/null
  mke2fs -q -F -t ext4 -b 4096 -N 32 -O ^has_journal -d "$tree" "$ext_seeds/ext4-4k.img" 512K >/dev/null
  rm -rf "$tree"
  touch "$ext_seeds/written"
fi

# Small FAT file systems for fuzz_fat, made by mkfs.vfat and filled by mcopy
# when they are there, and an empty exFAT one by mkfs.exfat.
fat_seeds=$PWD/$dir/seeds-fat
mkdir -p "$fat_seeds"
if command -v mkfs.vfat >/dev/null && command -v mcopy >/dev/null && [ ! -f "$fat_seeds/written" ]; then
  tree=$(mktemp -d)
  mkdir -p "$tree/folder/inner"
  printf 'hello\n' > "$tree/folder/inner/a file with a long name.txt"
  printf 'abc' > "$tree/SMALL.TXT"
  : > "$tree/empty"
  head -c 5000 /dev/zero | tr '\0' 'x' > "$tree/several clusters"
  truncate -s 160K "$fat_seeds/fat12.img"
  mkfs.vfat -F 12 "$fat_seeds/fat12.img" >/dev/null
  truncate -s 2200K "$fat_seeds/fat16.img"
  mkfs.vfat -F 16 -s 1 "$fat_seeds/fat16.img" >/dev/null
  for image in "$fat_seeds/fat12.img" "$fat_seeds/fat16.img"; do
    (cd "$tree" && MTOOLS_SKIP_CHECK=1 mcopy -s -Q -i "$image" ./* ::/)
  done
  rm -rf "$tree"
  if command -v mkfs.exfat >/dev/null; then
    truncate -s 3M "$fat_seeds/exfat.img"
    mkfs.exfat "$fat_seeds/exfat.img" >/dev/null
  fi
  touch "$fat_seeds/written"
fi

# Virtual-disk files for fuzz_vhdx, made by qemu-img from a small raw disk
# and packed (their zero pages left out; the first 4 MiB kept).
vhdx_seeds=$PWD/$dir/seeds-vhdx
mkdir -p "$vhdx_seeds"
if command -v qemu-img >/dev/null && [ ! -f "$vhdx_seeds/written" ]; then
  scratch=$(mktemp -d)
  truncate -s 3M "$scratch/disk.raw"
  printf 'label: dos\nstart=2048, size=4096, type=c\n' | sfdisk -q "$scratch/disk.raw" >/dev/null 2>&1 || true
  printf 'some data' | dd of="$scratch/disk.raw" bs=1 seek=1048576 conv=notrunc status=none
  qemu-img convert -f raw -O vhdx -o block_size=1M "$scratch/disk.raw" "$scratch/disk.vhdx"
  qemu-img convert -f raw -O vpc -o subformat=dynamic "$scratch/disk.raw" "$scratch/dynamic.vhd"
  qemu-img convert -f raw -O vpc -o subformat=fixed "$scratch/disk.raw" "$scratch/fixed.vhd"
  for name in disk.vhdx dynamic.vhd fixed.vhd; do
    "$dir/fuzz/orvane-fuzz-seeds" --pack "$scratch/$name" "$vhdx_seeds/$name.packed"
  done
  rm -rf "$scratch"
  touch "$vhdx_seeds/written"
fi

# Small XFS file systems for fuzz_xfs: mkfs.xfs makes nothing under 16 MiB
# (and nothing under 300 MiB outside the XFS test suite's variables), so each
# seed is the image's first 256 KiB: with 1 KiB blocks and the log on a device
# of its own, the superblock, the inodes, the folders and the files' data.
xfs_seeds=$dir/seeds-xfs
mkdir -p "$xfs_seeds"
if command -v mkfs.xfs >/dev/null && [ ! -f "$xfs_seeds/written" ]; then
  tree=$(mktemp -d)
  printf 'hello\n' > "$tree/file.txt"
  head -c 20000 /dev/zero | tr '\0' 'x' > "$tree/bigger"
  proto="$tree/proto"
  {
    echo seed; echo 0 0; echo 'd--755 0 0'
    echo 'sub d--755 0 0'
    for i in $(seq 1 60); do echo "entry-$i ---644 0 0 $tree/file.txt"; done
    echo '$'
    echo "file.txt ---644 0 0 $tree/file.txt"
    echo "bigger ---644 0 0 $tree/bigger"
    echo 'link l--777 0 0 file.txt'
    echo '$'
  } > "$proto"
  for crc in 1 0; do
    image="$tree/image-$crc"
    truncate -s 16M "$image"
    truncate -s 70M "$tree/log"
    TEST_DIR=/tmp TEST_DEV="$image" QA_CHECK_FS=1 mkfs.xfs -q -f -b size=1024 -m crc=$crc -l logdev="$tree/log",size=64m \
      -p "$proto" "$image" 2>/dev/null
    head -c 262144 "$image" > "$xfs_seeds/xfs-crc$crc.img"
  done
  rm -rf "$tree"
  touch "$xfs_seeds/written"
fi

# The service's answers for fuzz_login: one whole, one with a value not closed.
login_seeds=$dir/seeds-login
mkdir -p "$login_seeds"
printf '{"user":"u-1f2e","password":"k9TqZ","hash":"8f1c0a"}' > "$login_seeds/whole"
printf '{"hash":"8f1c0a","user":"u-1f2e","password":"k9T' > "$login_seeds/unclosed"

# A summary as a container carries it, and one cut inside an escaped value.
summary_seeds=$dir/seeds-summary
mkdir -p "$summary_seeds"
summary='<OibSummary><Backup Id="b1" JobName="Job &amp; more" CreationTimeUtc="09/16/2024 13:39:13" />'
summary+='<Point Id="p2" Num="2.0000000000" CreationTimeUtc="09/16/2024 13:49:08" Type="1" BackupId="b1" />'
summary+='<Storage Id="s2" FilePath="D:\\Job\\Job2024.vib" PartialIncrement="False">'
summary+='<OIB ObjectId="o1" InsideDir="h (o)" VmName="pc" AuxData="&lt;COibAuxData&gt;&lt;OsName&gt;Win &#x263A;&lt;/OsName&gt;" />'
summary+='<!-- note --></Storage></OibSummary>'
printf '%s' "$summary" > "$summary_seeds/whole"
printf '%s' "${summary:0:300}" > "$summary_seeds/cut"

# The harnesses' scratch folders (a container file and a work root each) go
# here, in memory when /dev/shm is there; removed also when a harness crashed.
export ORVANE_FUZZ_SCRATCH
ORVANE_FUZZ_SCRATCH=$(mktemp -d /dev/shm/orvane-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$ORVANE_FUZZ_SCRATCH"' EXIT

failed=()
summary=()
for harness in ${ORVANE_FUZZ_HARNESSES:-fuzz_open fuzz_compile fuzz_bytes fuzz_patched fuzz_scan fuzz_ext fuzz_xfs fuzz_fat fuzz_vhdx fuzz_ntfs fuzz_partitions fuzz_lvm fuzz_tree fuzz_save fuzz_login fuzz_summary}; do
  case $harness in
    fuzz_open|fuzz_compile|fuzz_scan) seed_dirs=($seeds/containers); max_len=3145728; extra=("${container_samples[@]}") ;;
    fuzz_bytes) seed_dirs=($seeds/bytes); max_len=131072; extra=("${bank_sample[@]}") ;;
    # Patch lists stay short: libFuzzer's growing of lengths only slows them.
    fuzz_patched|fuzz_save) seed_dirs=($seeds/patched); max_len=4096; extra=(-len_control=0) ;;
    fuzz_tree) seed_dirs=($ext_seeds $fat_seeds $seeds/ntfs); max_len=2097152; extra=() ;;
    fuzz_login) seed_dirs=($login_seeds); max_len=2048; extra=() ;;
    fuzz_summary) seed_dirs=($summary_seeds); max_len=65536; extra=() ;;
    fuzz_ext) seed_dirs=($ext_seeds); max_len=1048576; extra=() ;;
    fuzz_fat) seed_dirs=($fat_seeds); max_len=3145728; extra=() ;;
    fuzz_vhdx) seed_dirs=($vhdx_seeds); max_len=1048576; extra=() ;;
    fuzz_xfs) seed_dirs=($xfs_seeds); max_len=262144; extra=() ;;
    fuzz_ntfs) seed_dirs=($seeds/ntfs); max_len=2097152; extra=() ;;
    fuzz_partitions) seed_dirs=($seeds/partitions); max_len=65536; extra=() ;;
    fuzz_lvm) seed_dirs=($seeds/lvm); max_len=65536; extra=() ;;
  esac
  corpus=$dir/corpus/$harness
  artifacts=$dir/artifacts/$harness
  log=$dir/artifacts/$harness.log
  # A corpus that has grown past 512 MiB starts again from the seeds.
  if [ -d "$corpus" ] && [ "$(du -sm "$corpus" | cut -f1)" -gt 512 ]; then
    echo "$corpus holds more than 512 MiB: starting again from the seeds"
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus" "$artifacts"
  echo "== $harness: ${seconds}s"
  status=0
  # The outer timeout only guards against a fuzzer that does not stop by itself.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  timeout --kill-after=30 $((seconds + 600)) "$dir/fuzz/$harness" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=$max_len \
    -dict=fuzz/orvane.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "${extra[@]}" "$corpus" "${seed_dirs[@]}" > "$log" 2>&1 || status=$?
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  per_second=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  line="$harness: ${executions:-?} executions (${per_second:-?}/s), cov ${coverage:-?}"
  if [ $status -eq 0 ]; then
    # The corpus once more under AddressSanitizer: what the fast run cannot see.
    replay_log=$dir/artifacts/$harness.asan.log
    started=$SECONDS
    ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout --kill-after=30 $((seconds * 4 + 600)) "$asan_dir/fuzz/$harness" \
      -runs=0 -rss_limit_mb=2048 -timeout=30 -max_len=$max_len -artifact_prefix="$artifacts/" \
      "${extra[@]}" "$corpus" "${seed_dirs[@]}" > "$replay_log" 2>&1 || status=$?
    line="$line; corpus of $(ls "$corpus" | wc -l) replayed under AddressSanitizer in $((SECONDS - started))s"
    log=$replay_log
  fi
  if [ $status -ne 0 ]; then
    reason=$(grep -m1 -oE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer): [a-zA-Z-]+|runtime error: .*' "$log" || true)
    line="$line, FAILED (exit $status${reason:+: $reason}); input in $artifacts/, log $log"
    failed+=("$harness")
  fi
  echo "$line"
  summary+=("$line")
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
