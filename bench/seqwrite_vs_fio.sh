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
#             into O_DIRECT; fio --direct=1. Every write reaches the disk on both sides; neither
#             asks the disk to flush its own cache.
#   buffered  the volume with "directIo": false: pwrite and pread through the page cache, and the
#             test's FlushFileBuffers after every write pushes nothing (the volume leaves the pages
#             to the page cache). fio --direct=0 with no fsync (--end_fsync=0 --fsync_on_close=0)
#             and its file's pages kept (--invalidate=0: otherwise fio drops them from the page
#             cache after its write phase, which writes them back first, 0.5-1 s of a 4 GB job
#             here). Neither side waits for its dirty pages to reach the disk; what the kernel
#             writes back on its own during a run, both pay alike (a sync before every run starts
#             each with no dirty pages).
#
# Both figures are MiB written per second over the write phase with its read-back of every block:
# the test's from its first progress report to its last, fio's its write bytes over its write time
# from its JSON report (bench/fio_rate.py), without fio's start-up, its verify stage and its exit.
# fio reads its clock only for the figures it is asked for (--gtod_reduce=1: no latency figures per
# I/O); the test reads its clock around each transfer for its own rates. The emulated drive behind
# the volume takes no time of its own (bench/BenchRun.h). The file is 4 GB by default. The two
# alternate for the given rounds (7 by default: the host's disk swings by a factor of three from
# run to run) and the medians are compared, each with its spread; then the engine's CPU seconds per
# GB on the raw emulated drive. Everything is made in one temporary folder, fio runs inside it and
# keeps no verify state, and the folder is removed at the end. Builds nothing: run it after
# building with SORVANTA_BENCH=ON (a Release build gives the figures worth comparing).
#
#   bench/seqwrite_vs_fio.sh [build folder] [size in MB] [rounds]
set -eu
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-4096}
rounds=${3:-7}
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
      --verify_backlog=1 --verify_state_save=0 --gtod_reduce=1 --end_fsync=0 --fsync_on_close=0 --invalidate=0 \
      --output-format=json | python3 "$here/fio_rate.py" write)"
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
