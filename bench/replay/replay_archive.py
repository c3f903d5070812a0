#!/usr/bin/env python3
"""Replays a directory of dumps (the corpus copied over and over) with
`tarnelcpu --json --replay DIR` in one process and prints, as bench/run
rows: dumps per second for 1,000 dumps, and the process's peak memory for
1,000 and for 10,000 dumps, which must not grow with the number of files.

    replay_archive.py TOOL CORPUS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 5
GOAL_DUMPS_PER_SECOND = 5000


def make_archive(corpus, directory, count):
    dumps = sorted(name for name in os.listdir(corpus) if name.endswith(".txt"))
    os.makedirs(directory)
    for i in range(count):
        name = dumps[i % len(dumps)]
        shutil.copyfile(os.path.join(corpus, name), os.path.join(directory, "%05d-%s" % (i, name)))


def replay(tool, directory):
    """(seconds, peak resident KiB, lines printed) of one replay of the directory."""
    started = time.perf_counter()
    child = subprocess.Popen([tool, "--json", "--replay", directory], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    lines = sum(1 for _ in child.stdout)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("replay_archive.py: %s failed on %s" % (tool, directory))
    return seconds, usage.ru_maxrss, lines


def main(tool, corpus):
    with tempfile.TemporaryDirectory() as scratch:
        small, large = os.path.join(scratch, "1000"), os.path.join(scratch, "10000")
        make_archive(corpus, small, 1000)
        make_archive(corpus, large, 10000)
        runs = [replay(tool, small) for _ in range(RUNS)]
        best = min(seconds for seconds, _, _ in runs)
        rate = 1000 / best
        small_kib = max(kib for _, kib, _ in runs)
        large_seconds, large_kib, large_lines = replay(tool, large)
    if any(lines != 1000 for _, _, lines in runs) or large_lines != 10000:
        sys.exit("replay_archive.py: a replay printed the wrong number of reports")
    print("row\t5\tarchive replay: 1,000 dumps in one process (best of %d)\t%.0f dumps/s (%.1f ms)\t\t\t"
          "> %d dumps/s: %s" % (RUNS, rate, best * 1000, GOAL_DUMPS_PER_SECOND,
                                "met" if rate > GOAL_DUMPS_PER_SECOND else "NOT met"))
    grows = large_kib > small_kib * 1.1 + 512
    print("row\t5\tarchive replay: peak memory, 1,000 against 10,000 dumps\t%d KiB against %d KiB (10,000 in %.0f ms)"
          "\t\t%.2f\tdoes not grow with the files: %s" % (small_kib, large_kib, large_seconds * 1000,
                                                         large_kib / small_kib, "NOT met" if grows else "met"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
