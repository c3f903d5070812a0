#!/usr/bin/env python3
"""The page, tarnelcpu.html, in headless Chromium, as bench/run rows: the
time from the drop to the report shown, as the page itself measures it (from
the drop event's time stamp to the frame after the report and the list are
in the document), for the 32-processor Raptor Lake dump and for an archive
folder of 600 dumps made of tests/replay/archive's files; and the sizes of
the page and of the WebAssembly in it.

Each drop is onto the page freshly loaded, as a user's first drop is, the
files and the folder handed over as the browser hands over a drop from a
file manager. The figure is the median of RUNS drops, the best beside it.

    page_timing.py PAGE ARCHIVE
"""
import base64
import os
import re
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "page"))
sys.path.insert(0, os.path.join(HERE, "..", "replay"))
import chromium  # noqa: E402
from replay_archive import make_archive  # noqa: E402

RUNS = 11
RAPTOR_LAKE = "GenuineIntel00B0671_RaptorLake_01_CPUID.txt"
GOAL_ONE_DUMP_MS = 100
GOAL_ARCHIVE_MS = 2000
GOAL_MODULE_BYTES = 150 * 1000
GOAL_PAGE_BYTES = 250 * 1000


def drop_time(tab, url, paths):
    """Milliseconds from the drop to the shown report, and the status line."""
    tab.navigate(url)
    tab.wait_for("document.body.dataset.ready === 'true'", timeout=30)
    data = {"items": [], "files": paths, "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        tab.send("Input.dispatchDragEvent", {"type": kind, "x": 300, "y": 300, "data": data})
    milliseconds = int(tab.wait_for("document.getElementById('status').dataset.milliseconds", timeout=120))
    return milliseconds, tab.evaluate("document.getElementById('status').textContent")


def verdict(value, goal):
    return "met" if value <= goal else "NOT met"


def main(page, archive):
    page = os.path.abspath(page)
    url = "file://" + page
    chromium_path = chromium.find_chromium()
    if not chromium_path:
        print("note\titem 6 skipped: no Chromium (scripts/setup bench installs chromium-headless-shell)")
        return
    with open(page, encoding="utf-8") as source:
        html = source.read()
    module = base64.b64decode(re.search(r'<script type="application/octet-stream" id="module">([^<]*)</script>',
                                        html).group(1))
    with tempfile.TemporaryDirectory() as scratch:
        one = os.path.join(scratch, "one")
        os.makedirs(one)
        shutil.copyfile(os.path.join(archive, RAPTOR_LAKE), os.path.join(one, RAPTOR_LAKE))
        folder = os.path.join(scratch, "archive-600")
        make_archive(archive, folder, 600)
        size = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))
        profile = os.path.join(scratch, "profile")
        with chromium.Browser(chromium_path, profile) as browser:
            tab = browser.new_tab(None)
            subjects = (("a 32-processor dump (%s)" % RAPTOR_LAKE, [os.path.join(one, RAPTOR_LAKE)], GOAL_ONE_DUMP_MS),
                        ("an archive folder of 600 dumps (%.1f MB)" % (size / 1e6), [folder], GOAL_ARCHIVE_MS))
            times = {what: [] for what, _, _ in subjects}
            statuses = {}
            for _ in range(RUNS):
                for what, paths, _ in subjects:  # taking turns
                    milliseconds, statuses[what] = drop_time(tab, url, paths)
                    times[what].append(milliseconds)
    for what, _, goal in subjects:
        median = statistics.median(times[what])
        print("row\t6\tthe page in headless Chromium: from the drop of %s to its report shown (median of %d; "
              "the page said \"%s\")\t%d ms (best %d ms)\t\t\t<= %d ms: %s"
              % (what, RUNS, statuses[what], median, min(times[what]), goal, verdict(median, goal)))
    print("row\t6\tthe page's WebAssembly (the tool's code, the core and the replay; imports nothing)\t%s bytes"
          "\t\t\t<= %s bytes: %s" % (format(len(module), ","), format(GOAL_MODULE_BYTES, ","),
                                     verdict(len(module), GOAL_MODULE_BYTES)))
    print("row\t6\ttarnelcpu.html, the whole page (the module in it as base64)\t%s bytes\t\t\t<= %s bytes: %s"
          % (format(len(html.encode()), ","), format(GOAL_PAGE_BYTES, ","),
             verdict(len(html.encode()), GOAL_PAGE_BYTES)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
