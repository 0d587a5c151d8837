#!/bin/sh
# The write phase of the diagnostic scan (512 MB in 512 KB random writes, each read back and
# compared, queue depth 1) on a test file of the host file system, against fio's random write with
# verify of the same size, block size, block alignment and queue depth (each block verified right
# after it was written). Both go through the host's page cache (the simulated volume writes its
# files with pwrite and its flush pushes nothing), so fio runs with --direct=0. Builds nothing: run
# it after building with SORVANTA_BENCH=ON (a Release build gives the figures worth comparing).
#
#   bench/randwrite_vs_fio.sh [build folder] [rounds] [file size in MB] [amount in MB] [random|pattern]
#
# The two alternate for the given rounds; the medians of MiB written per second of the whole
# write-and-verify phase are compared.
set -eu
build=${1:-build}
rounds=${2:-3}
filemb=${3:-1024}
amount=${4:-512}
fill=${5:-random}
bench="$build/bench/bench_randwrite"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 2; }
command -v fio >/dev/null || { echo "fio is not installed" >&2; exit 2; }

folder=$(mktemp -d "${TMPDIR:-/var/tmp}/randwrite-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT

fio_runs=""
scan_runs=""
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  fio_runs="$fio_runs $(fio --name=randwrite --filename="$folder/fio.bin" --rw=randwrite --bs=512k \
    --blockalign=512 --iodepth=1 --ioengine=psync --direct=0 --filesize="${filemb}M" --io_size="${amount}M" \
    --norandommap --randrepeat=0 --verify=crc32c --verify_backlog=1 --verify_state_save=0 \
    --output-format=json |
    python3 -c 'import json,sys; j=json.load(sys.stdin)["jobs"][0]; print(j["write"]["io_bytes"] / 1048576 / (j["job_runtime"] / 1000.0))')"
  rm -f "$folder/fio.bin"
  scan_runs="$scan_runs $("$bench" "$folder" "$filemb" "$amount" "$fill" | awk '$1 == "MiBps" { print $2 }')"
done

python3 "$(dirname "$0")/medians.py" "fio random write + verify" "$fio_runs" "diagnostic scan write" "$scan_runs"
