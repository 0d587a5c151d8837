#!/usr/bin/env python3
"""Prints the medians of two sets of runs in MiB/s, each with its spread (lowest to highest run),
and the ratio of the medians with the spread of the ratios round by round, for the *_vs_fio.sh
scripts.

    medians.py <fio label> "<fio runs>" <test label> "<test runs>" [title]

The runs of the two sets are given in the order of their rounds (the n-th of each ran in the same
round). With a title the three lines stand indented under it.
"""
import statistics
import sys


def main(argv):
    if len(argv) not in (5, 6):
        sys.exit(__doc__)
    fio_label, fio_runs, test_label, test_runs = argv[1:5]
    fio = [float(x) for x in fio_runs.split()]
    test = [float(x) for x in test_runs.split()]
    if not fio or len(fio) != len(test):
        sys.exit("%s: the two sets need the same number of runs (%d and %d)" % (argv[0], len(fio), len(test)))
    indent = ""
    if len(argv) == 6:
        print("%s:" % argv[5])
        indent = "  "
    width = max(len(fio_label), len(test_label), len("ratio"))
    for label, runs in ((fio_label, fio), (test_label, test)):
        print("%s%-*s : %8.1f MiB/s  (spread %.1f-%.1f; runs %s)" %
              (indent, width, label, statistics.median(runs), min(runs), max(runs),
               ", ".join("%.1f" % x for x in runs)))
    rounds = [t / f for f, t in zip(fio, test)]
    print("%s%-*s : %8.3f        (spread of the rounds' ratios %.3f-%.3f)" %
          (indent, width, "ratio", statistics.median(test) / statistics.median(fio), min(rounds), max(rounds)))


if __name__ == "__main__":
    main(sys.argv)
