#!/bin/sh
# Range mode of the sequential read test against fio, on equal work, in two modes:
#
#   the test  1 MB transfers from the first sector of a test file to its last, the word sum and the
#             LBA tag of every sector checked (the file is stamped first, as the write tests stamp).
#   fio       1 MB sequential reads of a file of the same size at queue depth 1, each block checked
#             against the crc32c fio wrote into it (the file is written first by fio with
#             --verify=crc32c, the same job name and seeds; the reads run with the same verify
#             setting, which checks every block as it arrives).
#
#   direct    the test opens its file with FILE_FLAG_NO_BUFFERING, which the simulated volume turns
#             into O_DIRECT; fio --direct=1.
#   buffered  the volume with "directIo": false (pread through the page cache); fio --direct=0.
#             Before every run of either side the file's pages are dropped from the page cache, so
#             that both read from the disk through it rather than from memory.
#
# The emulated drive behind the volume takes no time of its own (bench/BenchRun.h). Each file is
# 4 GB by default (two files: the test's stamps and fio's check words cannot share one). The two
# alternate for the given rounds and the medians are compared. Everything is made in one temporary
# folder, fio runs inside it and keeps no verify state, and the folder is removed at the end. Builds
# nothing: run it after building with SORVANTA_BENCH=ON (a Release build gives the figures worth
# comparing).
#
#   bench/seqread_vs_fio.sh [build folder] [file size in MB] [rounds]
set -eu
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-4096}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_seqread"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/seqread-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"
data="$folder/data.bin"
dd if=/dev/urandom of="$data" bs=1M count="$megabytes" status=none
"$bench" "$data" --stamp
fio --name=seqread --filename="$folder/fio.bin" --rw=write --bs=1M --iodepth=1 --ioengine=psync \
  --size="${megabytes}M" --verify=crc32c --do_verify=0 --verify_state_save=0 --output-format=json >/dev/null
sync

# drop <file>: its pages leave the page cache
drop() { dd if="$1" iflag=nocache count=0 status=none; }

# compare <fio --direct value> <bench mode>
compare() {
  fio_runs=""
  test_runs=""
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    drop "$folder/fio.bin"
    fio_runs="$fio_runs $(fio --name=seqread --filename="$folder/fio.bin" --rw=read --bs=1M --iodepth=1 \
      --ioengine=psync --direct="$1" --invalidate=0 --size="${megabytes}M" --verify=crc32c \
      --verify_state_save=0 --output-format=json |
      python3 -c 'import json,sys; j=json.load(sys.stdin)["jobs"][0]; print(j["read"]["io_bytes"] / 1048576 / (j["job_runtime"] / 1000))')"
    # the test deletes its test file when it ends: it reads a second name of the same file
    ln "$data" "$folder/Test.tmp"
    drop "$data"
    test_runs="$test_runs $("$bench" "$folder/Test.tmp" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$here/medians.py" "fio read + verify" "$fio_runs" "sequential read test" "$test_runs" "$2"
}

compare 1 direct
compare 0 buffered
