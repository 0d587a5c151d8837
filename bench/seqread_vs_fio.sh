#!/bin/sh
# Range mode of the sequential read test (1 MB transfers from the first sector to the last, word
# sum and LBA tag of every sector checked) on a test file of the host file system, against fio's
# sequential read of the same file with the same block size at queue depth 1: direct I/O against
# fio --direct=1 (the test opens its file with FILE_FLAG_NO_BUFFERING, which the simulated volume
# turns into O_DIRECT), and buffered against buffered (the volume with "directIo": false against
# fio --direct=0 on a cached file). Builds nothing: run it after building with SORVANTA_BENCH=ON (a
# Release build gives the figures worth comparing).
#
#   bench/seqread_vs_fio.sh [build folder] [file size in MB] [rounds]
#
# The file is stamped first (which also leaves it cached). The two alternate for the given rounds;
# the medians are compared.
set -eu
build=${1:-build}
megabytes=${2:-1024}
rounds=${3:-5}
bench="$build/bench/bench_seqread"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/seqread-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
data="$folder/data.bin"
dd if=/dev/urandom of="$data" bs=1M count="$megabytes" status=none
"$bench" "$data" --stamp

# compare <direct 0|1> <bench mode>
compare() {
  fio_runs=""
  test_runs=""
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    fio_runs="$fio_runs $(fio --name=seqread --filename="$data" --rw=read --bs=1M --iodepth=1 --ioengine=psync \
      --direct="$1" --invalidate=0 --size="${megabytes}M" --output-format=json |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["jobs"][0]["read"]["bw_bytes"] / 1048576)')"
    # the test deletes its test file when it ends: it reads a second name of the same file
    ln "$data" "$folder/Test.tmp"
    test_runs="$test_runs $("$bench" "$folder/Test.tmp" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$(dirname "$0")/medians.py" "fio sequential read" "$fio_runs" "sequential read test" "$test_runs" "$2"
}

compare 1 direct
compare 0 buffered
