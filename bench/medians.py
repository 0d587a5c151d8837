#!/usr/bin/env python3
"""Prints the medians of two sets of runs in MiB/s and their ratio, for the *_vs_fio.sh scripts.

    medians.py <fio label> "<fio runs>" <test label> "<test runs>" [title]

With a title the three lines stand indented under it.
"""
import statistics
import sys


def main(argv):
    if len(argv) not in (5, 6):
        sys.exit(__doc__)
    fio_label, fio_runs, test_label, test_runs = argv[1:5]
    fio = [float(x) for x in fio_runs.split()]
    test = [float(x) for x in test_runs.split()]
    indent = ""
    if len(argv) == 6:
        print("%s:" % argv[5])
        indent = "  "
    width = max(len(fio_label), len(test_label), len("ratio"))
    for label, runs in ((fio_label, fio), (test_label, test)):
        print("%s%-*s : %8.1f MiB/s (median of %s)" % (indent, width, label, statistics.median(runs),
                                                       ", ".join("%.1f" % x for x in runs)))
    print("%s%-*s : %8.3f" % (indent, width, "ratio", statistics.median(test) / statistics.median(fio)))


if __name__ == "__main__":
    main(sys.argv)
