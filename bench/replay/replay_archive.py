#!/usr/bin/env python3
"""Replays directories of dumps with `tarnelcpu --json --replay DIR` in one
process and prints, as bench/run rows:

- the corpus copied over and over: dumps per second for 1,000 dumps, and
  the peak memory for 1,000 and for 10,000 dumps;
- archive-shaped files, the whole InstLatx64 files of tests/replay/archive
  (multi-processor files of about 70 KB) as they are and copied into
  archives of 600 and 6,000 files under varied names: the time of the
  default replay (the first processor of each dump) and of --cpu all (every
  processor), each against the time `cat` takes to read the same files in
  one process, with dumps (and processors) per second and the peak memory,
  which grows with the number of files only by the listing of their
  directory (a name and its place: at most 128 bytes a file); and the
  default replay of the 600 files with --explain, against it without.

Every time is the best of RUNS runs, the subjects taking turns, so that a
burst of other work on the machine falls on all of them alike; the peak
memory is what GNU time reports of a run of its own.

    replay_archive.py TOOL CORPUS ARCHIVE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 5
GOAL_DUMPS_PER_SECOND = 5000
GOAL_FIRST_TO_CAT = 2.0  # the default replay within 2 times the reading of the files
GOAL_EVERY_TO_CAT = 4.0  # --cpu all within 4 times
SYNTHETIC_FILES = (600, 6000)  # the public collection's size, and ten times it


def make_archive(source, directory, count, suffix=".txt"):
    """`count` copies of the dumps in `source`, taken in turn, each under a name of its own."""
    dumps = sorted(name for name in os.listdir(source) if name.endswith(suffix))
    os.makedirs(directory)
    for i in range(count):
        name = dumps[i % len(dumps)]
        shutil.copyfile(os.path.join(source, name), os.path.join(directory, "%05d-%s" % (i, name)))


def run(command):
    """(seconds, exit status) of one run."""
    started = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - started, status


def peak_kib(command):
    """The peak resident memory of one run, in KiB. GNU time reports it: a
    child of this Python process would count the pages of Python's own
    image, which the kernel carries into the child's peak across exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        done = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            sys.exit("replay_archive.py: %s failed" % " ".join(command[:4]))
        return int(report.read().split()[-1])


def count_lines(command):
    """The lines a command prints, and its exit status."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout.count(b"\n"), done.returncode


def corpus_rows(tool, corpus, scratch):
    small, large = os.path.join(scratch, "1000"), os.path.join(scratch, "10000")
    make_archive(corpus, small, 1000)
    make_archive(corpus, large, 10000)
    best = min(run([tool, "--json", "--replay", small])[0] for _ in range(RUNS))
    rate = 1000 / best
    small_kib = peak_kib([tool, "--json", "--replay", small])
    large_seconds, _ = run([tool, "--json", "--replay", large])
    large_kib = peak_kib([tool, "--json", "--replay", large])
    reports = [count_lines([tool, "--json", "--replay", d]) for d in (small, large)]
    if reports != [(1000, 0), (10000, 0)]:
        sys.exit("replay_archive.py: a replay of the corpus printed the wrong number of reports: %s" % reports)
    print("row\t5\tarchive replay: 1,000 corpus dumps in one process (best of %d)\t%.0f dumps/s (%.1f ms)\t\t\t"
          "> %d dumps/s: %s" % (RUNS, rate, best * 1000, GOAL_DUMPS_PER_SECOND,
                                "met" if rate > GOAL_DUMPS_PER_SECOND else "NOT met"))
    print("row\t5\tarchive replay: peak memory, 1,000 against 10,000 corpus dumps\t%d KiB against %d KiB "
          "(10,000 in %.0f ms)\t\t%.2f\t%s" % (small_kib, large_kib, large_seconds * 1000, large_kib / small_kib,
                                              growth_verdict(small_kib, large_kib, 9000)))


# The memory a replay may gain with each further file of a directory: the
# name and its place in the listing, which a walk sorts before it reads; no
# dump's text or report is kept once it is written.
GOAL_BYTES_PER_FILE = 128


def growth_verdict(small_kib, large_kib, more_files):
    per_file = max(0, large_kib - small_kib) * 1024 / more_files
    return "grows by %.0f bytes a file, the directory's listing; <= %d: %s" % (
        per_file, GOAL_BYTES_PER_FILE, "met" if per_file <= GOAL_BYTES_PER_FILE else "NOT met")


def timed(directory, tool, explained=False):
    """Best times of cat, the default replay and --cpu all over the files of
    `directory`, and where asked the default replay with --explain, taking
    turns; the peak memory of each replay."""
    files = [os.path.join(directory, name) for name in sorted(os.listdir(directory))]
    subjects = {
        "cat": ["cat"] + files,
        "first": [tool, "--json", "--replay", directory],
        "every": [tool, "--json", "--replay", directory, "--cpu", "all"],
    }
    if explained:
        subjects["explained"] = [tool, "--json", "--explain", "--replay", directory]
    best = {name: float("inf") for name in subjects}
    for _ in range(RUNS):
        for name, command in subjects.items():
            seconds, status = run(command)
            if status != 0:
                sys.exit("replay_archive.py: %s failed on %s" % (name, directory))
            best[name] = min(best[name], seconds)
    peak = {name: peak_kib(subjects[name]) for name in subjects if name != "cat"}
    dumps, _ = count_lines(subjects["first"])
    processors, _ = count_lines(subjects["every"])
    if dumps != len(files):
        sys.exit("replay_archive.py: %d reports for %d files in %s" % (dumps, len(files), directory))
    size = sum(os.path.getsize(path) for path in files)
    return best, peak, dumps, processors, size


def size_text(size):
    return "%.1f MB" % (size / 1e6) if size >= 1e6 else "%.0f KB" % (size / 1e3)


def archive_rows(tool, archive, scratch):
    # The files themselves, apart from the results expected beside them.
    alone = os.path.join(scratch, "archive")
    make_archive(archive, alone, len([name for name in os.listdir(archive) if name.endswith(".txt")]))
    sets = [("the whole InstLatx64 files of tests/replay/archive", alone)]
    for count in SYNTHETIC_FILES:
        directory = os.path.join(scratch, "archive-%d" % count)
        make_archive(archive, directory, count)
        sets.append(("a synthetic archive of %s files made of them" % format(count, ","), directory))
    peaks = []
    for label, directory in sets:
        # --explain of the archive the size of the public collection.
        explained = directory.endswith("-%d" % SYNTHETIC_FILES[0])
        best, peak, dumps, processors, size = timed(directory, tool, explained)
        what = "archive replay: %s (%d files, %s, %s processors)" % (label, dumps, size_text(size),
                                                                     format(processors, ","))
        cat = "cat of the same files in one process %.1f ms" % (best["cat"] * 1000)
        for name, goal, unit, count, how in (("first", GOAL_FIRST_TO_CAT, "dumps", dumps, "first processor"),
                                             ("every", GOAL_EVERY_TO_CAT, "processors", processors, "--cpu all")):
            ratio = best[name] / best["cat"]
            print("row\t5\t%s, %s\t%.1f ms, %.0f %s/s, peak %d KiB\t%s\t%.2f\t<= %.0f x cat: %s"
                  % (what, how, best[name] * 1000, count / best[name], unit, peak[name], cat, ratio, goal,
                     "met" if ratio <= goal else "NOT met"))
        if explained:
            ratio = best["explained"] / best["first"]
            print("row\t5\t%s, first processor with --explain\t%.1f ms, %.0f dumps/s, peak %d KiB\t"
                  "the same replay without --explain %.1f ms\t%.2f\t(information: the reasons' cost)"
                  % (what, best["explained"] * 1000, dumps / best["explained"], peak["explained"],
                     best["first"] * 1000, ratio))
        peaks.append((dumps, peak))
    (small_files, small), (large_files, large) = peaks[-2], peaks[-1]
    for name, how in (("first", "first processor"), ("every", "--cpu all")):
        print("row\t5\tarchive replay: peak memory, %s against %s archive files, %s\t%d KiB against %d KiB\t\t%.2f\t%s"
              % (format(small_files, ","), format(large_files, ","), how, small[name], large[name],
                 large[name] / small[name], growth_verdict(small[name], large[name], large_files - small_files)))


def main(tool, corpus, archive):
    with tempfile.TemporaryDirectory() as scratch:
        corpus_rows(tool, corpus, scratch)
        archive_rows(tool, archive, scratch)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
