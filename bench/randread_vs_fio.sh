#!/bin/sh
# The read phase of the diagnostic scan (512 KB random reads, queue depth 1) on a test file of the
# host file system, against fio's random read of the same file with the same block size, block
# alignment (one sector) and queue depth: direct I/O against fio --direct=1 (the scan opens its file
# with FILE_FLAG_NO_BUFFERING, which the simulated volume turns into O_DIRECT), and buffered against
# buffered (the volume with "directIo": false against fio --direct=0 on a cached file). Both read
# with the kernel's own read-ahead: the volume gives the kernel no hint about its reads, and fio
# none either (--fadvise_hint=0; its default hint on a random job turns read-ahead off).
#
# Both figures are MiB read per second over the read phase: the scan's from its first progress
# report to its last, fio's its read bytes over its read time from its JSON report
# (bench/fio_rate.py). fio reads its clock only for the figures it is asked for (--gtod_reduce=1: no
# latency figures per I/O); the scan reads its clock around each transfer for its own rates. The
# two alternate for the given rounds (7 by default: the host's disk is noisy) and the medians are
# compared, each with its spread. Builds nothing: run it after building with SORVANTA_BENCH=ON (a
# Release build gives the figures worth comparing).
#
#   bench/randread_vs_fio.sh [build folder] [seconds per run] [file size in MB] [rounds]
set -eu
build=${1:-build}
seconds=${2:-10}
megabytes=${3:-512}
rounds=${4:-7}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_randread"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/randread-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
data="$folder/data.bin"
dd if=/dev/urandom of="$data" bs=1M count="$megabytes" status=none

# compare <direct 0|1> <bench mode>
compare() {
  fio_runs=""
  scan_runs=""
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    fio_runs="$fio_runs $(fio --name=randread --filename="$data" --rw=randread --bs=512k --blockalign=512 \
      --iodepth=1 --ioengine=psync --direct="$1" --invalidate=0 --size="${megabytes}M" --runtime="$seconds" \
      --time_based --norandommap --randrepeat=0 --fadvise_hint=0 --gtod_reduce=1 --output-format=json |
      python3 "$here/fio_rate.py" read)"
    # the random read test deletes its test file when it ends: it reads a second name of the same file
    ln "$data" "$folder/Test.tmp"
    scan_runs="$scan_runs $("$bench" "$folder/Test.tmp" "$seconds" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$here/medians.py" "fio random read" "$fio_runs" "diagnostic scan read" "$scan_runs" "$2"
}

compare 1 direct
compare 0 buffered
