#!/bin/sh
# The sequential write test (1 MB transfers over a test file from its first to its last sector,
# random data with LBA, tag, time stamp and word sum in every sector, the write history, a flush
# after every write, every transfer read back and compared) against fio's sequential write of a
# file of the same size with the same block size at queue depth 1, verified (crc32c) after the
# write. Builds nothing: run it after building with SORVANTA_BENCH=ON (a Release build gives the
# figures worth comparing). Then the engine's CPU seconds per GB on the raw emulated drive.
#
#   bench/seqwrite_vs_fio.sh [build folder] [size in MB] [rounds]
#
# Both go through the host's page cache: the simulated volume writes its files with pwrite and its
# FlushFileBuffers leaves them there, so fio runs with --direct=0 and without fsync. fio's figure is
# its size over its job time (the write and the verification); the test's is its size over the
# time from its first to its last progress report. The two alternate; the medians are compared.
set -eu
build=${1:-build}
megabytes=${2:-1024}
rounds=${3:-5}
bench="$build/bench/bench_seqwrite"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/seqwrite-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT

fio_runs=""
test_runs=""
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  fio_runs="$fio_runs $(fio --name=seqwrite --filename="$folder/fio.bin" --rw=write --bs=1M --iodepth=1 \
    --ioengine=psync --direct=0 --size="${megabytes}M" --verify=crc32c --do_verify=1 --output-format=json |
    python3 -c 'import json,sys; j=json.load(sys.stdin)["jobs"][0]; print(j["write"]["io_bytes"] / 1048576 / (j["job_runtime"] / 1000))')"
  rm -f "$folder/fio.bin"
  test_runs="$test_runs $("$bench" "$folder" "$megabytes" | awk '$1 == "MiBps" { print $2 }')"
done
cpu=$("$bench" "$folder" "$megabytes" --raw | awk '$1 == "cpu_seconds_per_GB" { print $2 }')

python3 "$(dirname "$0")/medians.py" "fio write + verify" "$fio_runs" "sequential write test" "$test_runs"
echo "CPU seconds per GB on the raw emulated drive: $cpu"
