#!/bin/sh
# The read phase of the diagnostic scan (512 KB random reads, queue depth 1) on a test file of the
# host file system, against fio's random read of the same file with the same block size, block
# alignment (one sector) and queue depth: direct I/O against fio --direct=1 (the scan opens its file
# with FILE_FLAG_NO_BUFFERING, which the simulated volume turns into O_DIRECT), and buffered against
# buffered (the volume with "directIo": false against fio --direct=0 on a cached file). Builds
# nothing: run it after building with SORVANTA_BENCH=ON (a Release build gives the figures worth
# comparing).
#
#   bench/randread_vs_fio.sh [build folder] [seconds per run] [file size in MB] [rounds]
#
# The two alternate for the given rounds; the medians are compared.
set -eu
build=${1:-build}
seconds=${2:-10}
megabytes=${3:-512}
rounds=${4:-3}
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
      --time_based --norandommap --randrepeat=0 --output-format=json |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["jobs"][0]["read"]["bw_bytes"] / 1048576)')"
    # the random read test deletes its test file when it ends: it reads a second name of the same file
    ln "$data" "$folder/Test.tmp"
    scan_runs="$scan_runs $("$bench" "$folder/Test.tmp" "$seconds" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$(dirname "$0")/medians.py" "fio random read" "$fio_runs" "diagnostic scan read" "$scan_runs" "$2"
}

compare 1 direct
compare 0 buffered
