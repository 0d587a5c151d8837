#!/usr/bin/env python3
"""Reads fio's JSON report (--output-format=json) of one job on stdin and prints the MiB/s of the
given direction's phase: its bytes over the time fio gives that direction, not over the whole job.

    fio ... --output-format=json | fio_rate.py <read|write>

A write job's write time is its write phase, the read-back of every block with --verify_backlog
included; the time of the verify stage that follows the write phase counts as read time.
"""
import json
import sys


def main(argv):
    if len(argv) != 2 or argv[1] not in ("read", "write"):
        sys.exit(__doc__)
    phase = json.load(sys.stdin)["jobs"][0][argv[1]]
    if phase["runtime"] <= 0:
        sys.exit("%s: fio reports no %s time" % (argv[0], argv[1]))
    print("%.1f" % (phase["io_bytes"] / 1048576 / (phase["runtime"] / 1000.0)))


if __name__ == "__main__":
    main(sys.argv)
