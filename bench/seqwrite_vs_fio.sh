#!/bin/sh
# The sequential write test against fio, on equal work, in two modes:
#
#   the test  1 MB transfers over a fresh test file (made to its size with SetEndOfFile, so sparse)
#             from its first to its last sector, random data with LBA, tag, time stamp and word sum
#             in every sector, the write history, a flush after every write, each transfer read
#             back at once and compared.
#   fio       1 MB sequential writes over a fresh sparse file of the same size (--fallocate=truncate)
#             at queue depth 1, each block read back and checked right after its write
#             (--verify=crc32c --verify_backlog=1).
#
#   direct    the test opens its file with FILE_FLAG_NO_BUFFERING, which the simulated volume turns
#             into O_DIRECT; fio --direct=1.
#   buffered  the volume with "directIo": false (pwrite and pread through the page cache; its
#             FlushFileBuffers pushes nothing); fio --direct=0 without fsync.
#
# The emulated drive behind the volume takes no time of its own (bench/BenchRun.h). The file is 4 GB
# by default. fio's figure is its bytes over its job time (the writes and their verification); the
# test's is its bytes over the time from its first to its last progress report. The two alternate
# for the given rounds and the medians are compared; then the engine's CPU seconds per GB on the
# raw emulated drive. Everything is made in one temporary folder, fio runs inside it and keeps no
# verify state, and the folder is removed at the end. Builds nothing: run it after building with
# SORVANTA_BENCH=ON (a Release build gives the figures worth comparing).
#
#   bench/seqwrite_vs_fio.sh [build folder] [size in MB] [rounds]
set -eu
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-4096}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_seqwrite"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/seqwrite-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# compare <fio --direct value> <bench mode>
compare() {
  fio_runs=""
  test_runs=""
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    sync
    fio_runs="$fio_runs $(fio --name=seqwrite --filename="$folder/fio.bin" --rw=write --bs=1M --iodepth=1 \
      --ioengine=psync --direct="$1" --fallocate=truncate --size="${megabytes}M" --verify=crc32c \
      --verify_backlog=1 --verify_state_save=0 --output-format=json |
      python3 -c 'import json,sys; j=json.load(sys.stdin)["jobs"][0]; print(j["write"]["io_bytes"] / 1048576 / (j["job_runtime"] / 1000))')"
    rm -f "$folder/fio.bin"
    sync
    test_runs="$test_runs $("$bench" "$folder" "$megabytes" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$here/medians.py" "fio write + verify" "$fio_runs" "sequential write test" "$test_runs" "$2"
}

compare 1 direct
compare 0 buffered
cpu=$("$bench" "$folder" 1024 --raw | awk '$1 == "cpu_seconds_per_GB" { print $2 }')
echo "CPU seconds per GB on the raw emulated drive: $cpu"
