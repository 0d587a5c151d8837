#!/bin/sh
# Range mode of the sequential read test against fio, on equal work, in two modes:
#
#   the test  1 MB transfers from the first sector of a test file to its last, the word sum and the
#             LBA tag of every sector checked (the file is stamped first, as the write tests stamp).
#   fio       1 MB sequential reads of a file of the same size at queue depth 1, each block checked
#             against the crc32c fio wrote into it (the file is written first by fio with
#             --verify=crc32c, the same job name and seeds; the reads run with the same verify
#             setting, which checks every block as it arrives; --do_verify=0 leaves out the verify
#             stage a job runs after its I/O, which has nothing to check after reads and whose time
#             fio would add to its read time).
#
#   direct    the test opens its file with FILE_FLAG_NO_BUFFERING, which the simulated volume turns
#             into O_DIRECT; fio --direct=1.
#   buffered  the volume with "directIo": false (pread through the page cache); fio --direct=0.
#             Before every run of either side the file's pages are dropped from the page cache, so
#             that both read from the disk through it rather than from memory. Both read with the
#             kernel's own read-ahead: the volume gives the kernel no hint about its reads, and fio
#             none either (--fadvise_hint=0; its default hint on a sequential job doubles the
#             read-ahead).
#
# Both figures are MiB read per second over the read phase: the test's from its first progress
# report to its last, fio's its read bytes over its read time from its JSON report
# (bench/fio_rate.py), without fio's start-up and exit. fio reads its clock only for the figures it
# is asked for (--gtod_reduce=1: no latency figures per I/O); the test reads its clock around each
# transfer for its own rates. The emulated drive behind the volume takes no time of its own
# (bench/BenchRun.h). Each file is 4 GB by default (two files: the test's stamps and fio's check
# words cannot share one). The two alternate for the given rounds (7 by default: cold reads of the
# host's disk swing between 0.8 and 7 GiB/s) and the medians are compared, each with its spread.
# Everything is made in one temporary folder, fio runs inside it and keeps no verify state, and the
# folder is removed at the end. Builds nothing: run it after building with SORVANTA_BENCH=ON (a
# Release build gives the figures worth comparing).
#
#   bench/seqread_vs_fio.sh [build folder] [file size in MB] [rounds]
set -eu
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-4096}
rounds=${3:-7}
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
      --ioengine=psync --direct="$1" --invalidate=0 --size="${megabytes}M" --verify=crc32c --do_verify=0 \
      --verify_state_save=0 --fadvise_hint=0 --gtod_reduce=1 --output-format=json | python3 "$here/fio_rate.py" read)"
    # the test deletes its test file when it ends: it reads a second name of the same file
    ln "$data" "$folder/Test.tmp"
    drop "$data"
    test_runs="$test_runs $("$bench" "$folder/Test.tmp" "$2" | awk '$1 == "MiBps" { print $2 }')"
  done
  python3 "$here/medians.py" "fio read + verify" "$fio_runs" "sequential read test" "$test_runs" "$2"
}

compare 1 direct
compare 0 buffered
