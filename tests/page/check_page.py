#!/usr/bin/env python3
"""The page, tarnelcpu.html, as a user has it: loaded from its file in
headless Chromium, dumps handed to it the ways a user hands them, and what
it shows compared byte for byte with the Linux tool of the same sources.

- Folders dropped as the browser drops them (Input.dispatchDragEvent with
  the paths of folders and files on disk): every file of each is listed, and
  for every processor of every dump the report shown, the JSON and the
  errors are what `tarnelcpu --replay PATH --cpu N` (with --json) prints,
  and the errors listed with each file what `tarnelcpu --json --cpu all
  --replay PATH` says, PATH as the folder names it;
- the other ways in: a folder given as a tree of entries (webkitGetAsEntry,
  as browsers without the File System Access API give a drop), the file
  and folder pickers, pasted text;
- a malformed, a binary and a 50 MB file: the tool's error or report, with
  the page drawing frames while the worker reads the large one;
- the conversion to cpuid -r as the browser downloads it, the explanation
  and the comparison where the tool has them;
- the keyboard alone; a 360-pixel-wide screen; the dark scheme; no request
  for anything but the page's own file, and no error in its console;
- the WebAssembly in the page imports nothing.

It makes a screenshot of the page showing the 32-processor Raptor Lake dump.

    check_page.py --chromium EXE --tool TARNELCPU --page HTML --work DIR --screenshot PNG
                  --archive DIR DUMP-FOLDER...
"""
import argparse
import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

import chromium  # noqa: E402

RAPTOR_LAKE = "GenuineIntel00B0671_RaptorLake_01_CPUID.txt"

# Everything shown of one processor, read from the page: the dump's path,
# the processor's number, the view's text and its errors. Each processor
# button of each dump is clicked in turn and its report waited for.
READ_EVERY_PROCESSOR = """
(async (view, paths) => {
  const shown = document.getElementById("shown");
  const tab = document.getElementById("tab-" + view);
  const wait = () => new Promise((resolve) => setTimeout(resolve, 0));
  const out = [];
  for (const item of document.querySelectorAll("#dump-list > li")) {
    const path = item.querySelector(".path").textContent;
    if (paths !== null && !paths.includes(path)) continue;
    for (const button of item.querySelectorAll("button.processor")) {
      const key = path + "\\n" + button.dataset.cpu + "\\n" + view;
      button.click();
      if (tab.getAttribute("aria-selected") !== "true") tab.click();
      while (shown.dataset.shown !== key || shown.getAttribute("aria-busy") !== "false") await wait();
      out.push({path, cpu: Number(button.dataset.cpu), text: document.getElementById("view").textContent,
                errors: document.getElementById("view-errors").textContent});
    }
  }
  document.getElementById("tab-report").click();
  while (shown.getAttribute("aria-busy") !== "false") await wait();
  return out;
})
"""

# Each file listed: its path, the processors' numbers and the errors under it.
READ_LIST = """
[...document.querySelectorAll("#dump-list > li")].map((item) => ({
  path: item.querySelector(".path").textContent,
  cpus: [...item.querySelectorAll("button.processor")].map((button) => Number(button.dataset.cpu)),
  more: item.querySelector(".processor-number") !== null,
  errors: item.querySelector("pre.errors") ? item.querySelector("pre.errors").textContent : "",
}))
"""


class Tool:
    """The Linux tool, run where the dropped folders lie, so that it names
    each file as the page does."""

    def __init__(self, executable):
        self.executable = executable
        self.runs = {}

    def run(self, args, cwd):
        key = (tuple(args), cwd)
        if key not in self.runs:
            done = subprocess.run([self.executable] + args, cwd=cwd, capture_output=True)
            self.runs[key] = (done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8"))
        return self.runs[key]


def replay_arguments(options, path):
    return options + ["--replay", "--", path] if path.startswith("-") else ["--replay", path] + options


class Page:
    def __init__(self, browser, url):
        self.url = url
        self.tab = browser.new_tab(None)
        self.tab.send("Network.enable")
        self.load()

    def load(self):
        """The page as a user opens it, anew."""
        self.tab.navigate(self.url)
        self.tab.wait_for("document.body.dataset.ready === 'true'", timeout=30)

    def evaluate(self, expression, timeout=120):
        return self.tab.evaluate(expression, timeout)

    def begin_reading(self):
        self.evaluate("delete document.getElementById('status').dataset.milliseconds")

    def wait_until_read(self, timeout=120):
        milliseconds = self.tab.wait_for("document.getElementById('status').dataset.milliseconds", timeout)
        return int(milliseconds)

    def drop_paths(self, paths):
        """Drops files and folders from disk, as the browser does for a drag
        from a file manager; returns the page's time from the drop to the
        report shown."""
        self.begin_reading()
        data = {"items": [], "files": list(paths), "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.tab.send("Input.dispatchDragEvent", {"type": kind, "x": 300, "y": 300, "data": data})
        return self.wait_until_read()

    def status(self):
        return self.evaluate("document.getElementById('status').textContent")

    def listed(self):
        return self.evaluate(READ_LIST)

    def every_processor(self, view, paths=None):
        return self.evaluate("(%s)(%s, %s)" % (READ_EVERY_PROCESSOR, json.dumps(view), json.dumps(paths)), 600)

    def key(self, key, code=None, text=None, virtual=None):
        event = {"key": key, "code": code or key, "windowsVirtualKeyCode": virtual or 0}
        self.tab.send("Input.dispatchKeyEvent", dict(event, type="rawKeyDown"))
        if text:
            self.tab.send("Input.dispatchKeyEvent", dict(event, type="char", text=text))
        self.tab.send("Input.dispatchKeyEvent", dict(event, type="keyUp"))

    def shown(self):
        return self.evaluate("""({key: document.getElementById('shown').dataset.shown,
                                  busy: document.getElementById('shown').getAttribute('aria-busy'),
                                  text: document.getElementById('view').textContent,
                                  errors: document.getElementById('view-errors').textContent})""")

    def wait_shown(self, path, cpu, view="report"):
        key = "%s\n%d\n%s" % (path, cpu, view)
        self.tab.wait_for("document.getElementById('shown').dataset.shown === %s && "
                          "document.getElementById('shown').getAttribute('aria-busy') === 'false'" % json.dumps(key))
        return self.shown()

    def requests(self):
        return [event["request"]["url"] for event in self.tab.browser.take_events(self.tab.session,
                                                                                   "Network.requestWillBeSent")]


def compare_listing(checks, tool, page, cwd, what):
    """Every file the page lists against `tarnelcpu --json --cpu all`, then
    every processor's report and JSON against the tool's; returns the
    counts of files, dumps and processors compared and of those that agreed."""
    listed = page.listed()
    counts = {"files": len(listed), "dumps": 0, "processors": 0, "differ": []}
    for entry in listed:
        status, output, errors = tool.run(replay_arguments(["--json", "--cpu", "all"], entry["path"]), cwd)
        numbers = [json.loads(line)["cpu"] for line in output.splitlines()]
        if entry["errors"] != errors or (entry["cpus"] != numbers and not entry["more"]):
            counts["differ"].append("%s: listed %s with %r, the tool %s with %r"
                                    % (entry["path"], entry["cpus"], entry["errors"], numbers, errors))
        if numbers:
            counts["dumps"] += 1
    for view, options in (("report", []), ("json", ["--json"])):
        for shown in page.every_processor(view, [entry["path"] for entry in listed]):
            args = replay_arguments(options + ["--cpu", str(shown["cpu"])], shown["path"])
            status, output, errors = tool.run(args, cwd)
            if (shown["text"], shown["errors"]) != (output, errors):
                counts["differ"].append("%s processor %d (%s): the page shows %r %r, the tool prints %r %r"
                                        % (shown["path"], shown["cpu"], view, shown["text"][:300],
                                           shown["errors"][:200], output[:300], errors[:200]))
            elif view == "report":
                counts["processors"] += 1
    checks.check(not counts["differ"],
                 "%s: %d files listed, %d dumps with %d processors: every report, JSON and error the Linux tool's"
                 % (what, counts["files"], counts["dumps"], counts["processors"]),
                 "; ".join(counts["differ"][:5]) + (" (and %d more)" % (len(counts["differ"]) - 5)
                                                    if len(counts["differ"]) > 5 else ""))
    return counts


def check_folder_drops(checks, tool, page, folders, work):
    """The dump folders dropped together, each under its own name: their
    files and every processor compared."""
    parent = os.path.join(work, "dropped")
    os.makedirs(parent)
    names = []
    for folder in folders:
        name = os.path.basename(os.path.normpath(folder))
        shutil.copytree(folder, os.path.join(parent, name))
        names.append(name)
    page.drop_paths([os.path.join(parent, name) for name in names])
    listed = page.listed()
    expected = sorted(os.path.relpath(os.path.join(root, file), parent)
                      for name in names for root, _, files in os.walk(os.path.join(parent, name)) for file in files)
    checks.check([entry["path"] for entry in listed] == expected,
                 "a drop of %d folders lists each of their %d files by its path in the folder, sorted"
                 % (len(names), len(expected)),
                 "listed %s" % [entry["path"] for entry in listed][:10])
    return compare_listing(checks, tool, page, parent, "the dropped folders " + ", ".join(names))


def check_entry_tree(checks, tool, page, archive, work):
    """A drop whose folder comes as a tree of entries (webkitGetAsEntry),
    with no file-system handles, as Firefox and Safari give it: a folder
    with a file and a sub-folder, whose entries come in two batches."""
    tree = os.path.join(work, "entries")
    files = {"tree/" + RAPTOR_LAKE: os.path.join(archive, RAPTOR_LAKE),
             "tree/deeper/AuthenticAMD0000580_K6_Chomper_CPUID.txt":
                 os.path.join(archive, "AuthenticAMD0000580_K6_Chomper_CPUID.txt")}
    for path, source in files.items():
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        shutil.copyfile(source, os.path.join(tree, path))
    contents = {path: base64.b64encode(open(source, "rb").read()).decode() for path, source in files.items()}
    page.evaluate("document.getElementById('forget').click()")
    page.begin_reading()
    page.evaluate("""
      ((contents) => {
        const file = (path) => new File([Uint8Array.from(atob(contents[path]), (c) => c.charCodeAt(0))],
                                        path.slice(path.lastIndexOf("/") + 1));
        const fileEntry = (path) => ({isFile: true, isDirectory: false, name: path.split("/").pop(),
                                      fullPath: "/" + path, file: (ok) => setTimeout(() => ok(file(path)))});
        const directory = (path, children) => ({isFile: false, isDirectory: true, name: path.split("/").pop(),
          fullPath: "/" + path, createReader: () => {
            const batches = [children.slice(0, 1), children.slice(1), []];
            return {readEntries: (ok) => setTimeout(() => ok(batches.shift() || []))};
          }});
        const root = directory("tree", [fileEntry("tree/%s"),
          directory("tree/deeper", [fileEntry("tree/deeper/AuthenticAMD0000580_K6_Chomper_CPUID.txt")])]);
        delete DataTransferItem.prototype.getAsFileSystemHandle;
        DataTransferItem.prototype.webkitGetAsEntry = function () { return root; };
        const transfer = new DataTransfer();
        transfer.items.add(new File([], "tree"));
        document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
      })(%s)
    """ % (RAPTOR_LAKE, json.dumps(contents)))
    page.wait_until_read()
    listed = [entry["path"] for entry in page.listed()]
    checks.check(listed == sorted(files), "a folder dropped as a tree of entries lists its files by their paths",
                 "listed %s" % listed)
    counts = compare_listing(checks, tool, page, tree, "the tree of entries")
    page.load()  # the browser's own drops again
    return counts


def check_pickers(checks, tool, page, archive, work):
    """The file picker with two files, the folder picker with a folder."""
    document = page.tab.send("DOM.getDocument")["root"]["nodeId"]
    picked = os.path.join(work, "picked")
    os.makedirs(os.path.join(picked, "folder"))
    names = ["AuthenticAMD0A20F10_K19_Vermeer_CPUID1.txt", "Virtual_CPU_0000F4A_X1_x32_CPUID.txt"]
    for name in names:
        shutil.copyfile(os.path.join(archive, name), os.path.join(picked, name))
        shutil.copyfile(os.path.join(archive, name), os.path.join(picked, "folder", name))
    results = []
    for selector, paths, expected, cwd in (
            ("#pick-files", [os.path.join(picked, name) for name in names], names, picked),
            ("#pick-folder", [os.path.join(picked, "folder")], ["folder/" + name for name in names], picked)):
        page.evaluate("document.getElementById('forget').click()")
        page.begin_reading()
        node = page.tab.send("DOM.querySelector", {"nodeId": document, "selector": selector})["nodeId"]
        page.tab.send("DOM.setFileInputFiles", {"nodeId": node, "files": paths})
        page.wait_until_read()
        listed = [entry["path"] for entry in page.listed()]
        checks.check(listed == expected, "%s lists %s" % (selector, expected), "listed %s" % listed)
        results.append(compare_listing(checks, tool, page, cwd, "the files of " + selector))
    return results


def check_paste(checks, tool, page, corpus_file, work):
    """A dump pasted into the text field: named pasted-1.txt, and reported
    as the tool reports a file of that name and text."""
    page.evaluate("document.getElementById('forget').click()")
    text = open(corpus_file, encoding="utf-8").read()
    page.begin_reading()
    page.evaluate("""((text) => {
      document.getElementById('paste-open').click();
      document.getElementById('paste-text').value = text;
      document.querySelector('#paste button[type=submit]').click();
    })(%s)""" % json.dumps(text))
    page.wait_until_read()
    pasted = os.path.join(work, "pasted")
    os.makedirs(pasted)
    with open(os.path.join(pasted, "pasted-1.txt"), "w", encoding="utf-8") as out:
        out.write(text)
    shown = page.wait_shown("pasted-1.txt", 0)
    status, output, errors = tool.run(["--replay", "pasted-1.txt", "--cpu", "0"], pasted)
    checks.check((shown["text"], shown["errors"]) == (output, errors),
                 "pasted text is reported as tarnelcpu reports a file pasted-1.txt of it",
                 "shown %r" % shown)
    # Pasted anywhere on the page, outside the text field: the next name.
    page.begin_reading()
    page.evaluate("""((text) => {
      const transfer = new DataTransfer();
      transfer.setData("text/plain", text);
      document.body.dispatchEvent(new ClipboardEvent("paste", {clipboardData: transfer, bubbles: true,
                                                               cancelable: true}));
    })(%s)""" % json.dumps(text))
    page.wait_until_read()
    shown = page.wait_shown("pasted-2.txt", 0)
    checks.check(shown["text"] == output.replace("pasted-1.txt", "pasted-2.txt"),
                 "text pasted onto the page itself is read as pasted-2.txt", "shown %r" % shown)


def bad_files(work, archive):
    """A malformed dump, a binary file and a 50 MB one (the archive's files
    one after another, over and over: one dump of thousands of processors)."""
    folder = os.path.join(work, "bad")
    os.makedirs(folder)
    with open(os.path.join(archive, "AuthenticAMD0000580_K6_Chomper_CPUID.txt"), encoding="utf-8") as source:
        lines = source.read().splitlines(True)
    lines.insert(len(lines) // 2, "CPUID 00000001: 00000580-00000000-000001BF\n")  # three registers, not four
    with open(os.path.join(folder, "malformed.txt"), "w", encoding="utf-8") as out:
        out.writelines(lines)
    generator = random.Random(29)
    with open(os.path.join(folder, "binary.bin"), "wb") as out:
        out.write(bytes(generator.randrange(256) for _ in range(1 << 16)))
    whole = b"".join(open(os.path.join(archive, name), "rb").read()
                     for name in sorted(os.listdir(archive)) if name.endswith(".txt"))
    with open(os.path.join(folder, "large.txt"), "wb") as out:
        written = 0
        while written < 50 * 1000 * 1000:
            out.write(whole)
            written += len(whole)
    return folder


def check_bad_files(checks, tool, page, archive, work):
    folder = bad_files(work, archive)
    page.evaluate("document.getElementById('forget').click()")
    page.begin_reading()
    data = {"items": [], "files": [os.path.join(folder, name) for name in ("large.txt",)], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        page.tab.send("Input.dispatchDragEvent", {"type": kind, "x": 300, "y": 300, "data": data})
    # The page's own thread draws frames while the worker reads the file.
    page.tab.wait_for("document.getElementById('status').textContent.startsWith('Reading')")
    frames = page.evaluate("""new Promise((resolve) => {
      const seen = [];
      const frame = () => {
        seen.push(document.getElementById('status').textContent);
        if (seen.length < 3) requestAnimationFrame(frame); else resolve(seen);
      };
      requestAnimationFrame(frame);
    })""")
    checks.check(all(status.startswith("Reading") for status in frames),
                 "the page draws frames while its worker reads a 50 MB file", "statuses %s" % frames)
    page.wait_until_read(timeout=300)
    counts = compare_listing(checks, tool, page, folder, "a 50 MB file")
    # Past the processors that have buttons: the last, by its number.
    last = len(tool.run(["--json", "--cpu", "all", "--replay", "large.txt"], folder)[1].splitlines()) - 1
    page.evaluate("""((last) => {
      document.querySelector('.processor-number input').value = String(last);
      document.querySelector('.processor-number button').click();
    })(%d)""" % last)
    shown = page.wait_shown("large.txt", last)
    status, output, errors = tool.run(["--replay", "large.txt", "--cpu", str(last)], folder)
    checks.check((shown["text"], shown["errors"]) == (output, errors),
                 "its processor %d, the last, shown by its number, as the tool reports it" % last)
    page.evaluate("document.getElementById('forget').click()")
    page.drop_paths([os.path.join(folder, name) for name in ("malformed.txt", "binary.bin")])
    listed = page.listed()
    checks.check(len(listed) == 2 and all(entry["errors"].count("\n") == 1 for entry in listed),
                 "a malformed dump and a binary file each get the tool's one error line",
                 "listed %s" % listed)
    return [counts, compare_listing(checks, tool, page, folder, "a malformed and a binary file")]


def check_download(checks, tool, page, work, path, cwd):
    """The whole dump as cpuid -r, saved as the browser saves a download."""
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    page.tab.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},)
    page.evaluate("document.querySelector('#dump-list button.processor[data-cpu=\"16\"]').click()")
    page.wait_shown(path, 16)
    stem = os.path.splitext(os.path.basename(path))[0]
    for button, cpu, name in (("download-dump", "all", stem + ".cpuid-r.txt"),
                              ("download-processor", "16", stem + ".cpu16.cpuid-r.txt")):
        page.evaluate("document.getElementById(%s).click()" % json.dumps(button))
        target = os.path.join(downloads, name)
        deadline = time.monotonic() + 30
        while not os.path.exists(target) and time.monotonic() < deadline:
            time.sleep(0.05)
        status, output, errors = tool.run(["--replay", path, "--dump", "--cpu", cpu], cwd)
        saved = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        checks.check(saved == output, "%s downloads %s, what tarnelcpu --replay FILE --dump --cpu %s writes"
                     % (button, name, cpu), "saved %r" % (saved[:200] if saved else saved))


def check_keyboard(checks, tool, page, path, cwd):
    """From the page's top, Tab reaches the processors, the arrow keys move
    among them and Enter shows one; the arrow keys switch the views."""
    page.evaluate("document.activeElement.blur(); window.scrollTo(0, 0)")
    for _ in range(40):
        page.key("Tab", virtual=9)
        if page.evaluate("document.activeElement.classList.contains('processor')"):
            break
    focused = page.evaluate("document.activeElement.dataset.cpu")
    page.key("ArrowRight", virtual=39)
    page.key("ArrowRight", virtual=39)
    page.key("Enter", text="\r", virtual=13)
    shown = page.wait_shown(path, 2)
    status, output, errors = tool.run(["--replay", path, "--cpu", "2"], cwd)
    checks.check(focused == "0" and shown["text"] == output,
                 "Tab reaches processor 0, two presses of the right arrow and Enter show processor 2")
    page.evaluate("document.getElementById('tab-report').focus()")
    page.key("ArrowRight", virtual=39)
    shown = page.wait_shown(path, 2, "json")
    status, output, errors = tool.run(["--json", "--replay", path, "--cpu", "2"], cwd)
    checks.check(shown["text"] == output, "the right arrow on the views' tabs shows the JSON")
    page.evaluate("document.getElementById('tab-report').click()")
    page.wait_shown(path, 2)


def check_optional_views(checks, tool, page, path, cwd):
    """The explanation and the comparison, where this build's tool has them."""
    usage = tool.run(["--help"], cwd)[1]
    page.evaluate("document.querySelector('#dump-list button.processor[data-cpu=\"2\"]').click()")
    page.wait_shown(path, 2)
    if " --explain" in usage:
        page.evaluate("document.getElementById('tab-explain').click()")
        shown = page.wait_shown(path, 2, "explain")
        status, output, errors = tool.run(["--replay", path, "--explain", "--cpu", "2"], cwd)
        checks.check((shown["text"], shown["errors"]) == (output, errors),
                     "the explanation is tarnelcpu --replay FILE --explain --cpu N")
        page.evaluate("document.getElementById('tab-report').click()")
        page.wait_shown(path, 2)
    else:
        checks.check(page.evaluate("document.getElementById('tab-explain').hidden"),
                     "no explanation tab: this tool has no --explain")
    if " --diff" in usage:
        page.evaluate("""(async () => {
          const button = (n) => document.querySelector('#dump-list button.processor[data-cpu="' + n + '"]');
          button(0).click();
        })()""")
        page.wait_shown(path, 0)
        page.evaluate("document.getElementById('compare-a').click()")
        page.evaluate("document.querySelector('#dump-list button.processor[data-cpu=\"16\"]').click()")
        page.wait_shown(path, 16)
        page.evaluate("document.getElementById('compare-b').click()")
        page.tab.wait_for("document.getElementById('comparison').getAttribute('aria-busy') === 'false'")
        shown = page.evaluate("[document.getElementById('comparison-view').textContent, "
                              "document.getElementById('comparison-errors').textContent]")
        status, output, errors = tool.run(["--diff", path, path, "--cpu", "0,16"], cwd)
        checks.check(shown == [output, errors], "the comparison of processors 0 and 16 is tarnelcpu --diff",
                     "shown %r" % shown)
    else:
        checks.check(page.evaluate("document.getElementById('compare-a').hidden"),
                     "no comparison: this tool has no --diff")


def leb128(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def read_leb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def with_memory_limit(module, more_pages):
    """The module with its memory's maximum `more_pages` pages (64 KiB each)
    above its initial size, so that a run of a modest file exhausts it."""
    at, out = 8, bytearray(module[:8])
    while at < len(module):
        section = module[at]
        size, body = read_leb128(module, at + 1)
        if section == 5:  # the memory section: one memory, its limits
            count, limits = read_leb128(module, body)
            initial, _ = read_leb128(module, limits + 1)
            content = leb128(count) + b"\x01" + leb128(initial) + leb128(initial + more_pages)
            out += bytes([section]) + leb128(len(content)) + content
        else:
            out += module[at:body + size]
        at = body + size
    return bytes(out)


# A worker of the page's own script on a module given as base64, handed the
# files given (path: base64, or [base64, copies] for that many copies one
# after another), and the argument lists run; the results of the runs.
WORKER_SESSION = """
((module, files, runs) => new Promise((resolve, reject) => {
  const worker = new Worker(URL.createObjectURL(new Blob([document.getElementById("worker-source").textContent])));
  const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const blob = (given) => Array.isArray(given) ? new Blob(Array(given[1]).fill(bytes(given[0])))
                                               : new Blob([bytes(given)]);
  worker.onmessage = (event) => {
    if (event.data.error) reject(new Error(event.data.error));
    if (event.data.id === 3) {
      worker.terminate();
      resolve(event.data.results);
    }
  };
  worker.postMessage({id: 1, op: "start", module: bytes(module)});
  worker.postMessage({id: 2, op: "add", files: Object.entries(files).map(([path, given]) => ({path, file: blob(given)}))});
  worker.postMessage({id: 3, op: "run", runs: runs.map((args) => ({args}))});
}))
"""


def worker_session(page, module, files, runs):
    return page.evaluate("(%s)(%s, %s, %s)" % (WORKER_SESSION, json.dumps(base64.b64encode(module).decode()),
                                              json.dumps(files), json.dumps(runs)))


def page_module(page):
    return base64.b64decode(page.evaluate("document.getElementById('module').textContent.trim()"))


def check_system_layer(checks, tool, page, corpus, work):
    """What the page's system layer answers where the page itself never
    asks, against what Linux answers the Linux tool: the walk of a folder
    of files held in memory, with and without a '/' after its name, and the
    paths that name nothing: below a file, a file not given, a folder and a
    file named with a '/' after it. And where the page cannot go: this
    processor, a library."""
    folder = os.path.join(work, "system")
    names = sorted(name for name in os.listdir(corpus) if name.endswith(".txt"))[:12]
    os.makedirs(os.path.join(folder, "dumps", "deeper"))
    files = {}
    for i, name in enumerate(names):
        path = "dumps/" + ("deeper/" if i % 3 == 0 else "") + name
        shutil.copyfile(os.path.join(corpus, name), os.path.join(folder, path))
        files[path] = base64.b64encode(open(os.path.join(folder, path), "rb").read()).decode()
    first = sorted(files)[0]
    runs = [["--json", "--replay", "dumps"], ["--replay", "dumps/"], ["--json", "--cpu", "all", "--replay", "dumps"],
            ["--replay", "dumps/deeper", "dumps/nothing.txt"], ["--replay", first + "/below"],
            ["--replay", first + "/"], ["--replay", "dumps/deeper/"], ["--replay", "dumps", "--dump"]]
    results = worker_session(page, page_module(page), files, runs)
    differ = []
    for args, result in zip(runs, results):
        status, output, errors = tool.run(args, folder)
        if [result[key] for key in ("status", "output", "errors")] != [status, output, errors]:
            differ.append("%s: %r, the tool %r" % (" ".join(args), result, (status, output, errors)))
    checks.check(not differ, "the page's files in memory walked and missed as Linux walks and misses files: "
                 "%d command lines as the Linux tool answers them" % len(runs), "; ".join(differ))
    refused = worker_session(page, page_module(page), {}, [[], ["--measure"], ["--dump"], ["--library", "x.so"]])
    checks.check(all(result["status"] == 2 and result["output"] == "" and
                     result["errors"].startswith("tarnelcpu: this build runs in a web page, which can ask no processor")
                     for result in refused),
                 "this processor's report, --measure, --dump and --library each refused with one error line",
                 "%r" % refused)


def check_out_of_memory(checks, tool, page, archive, work):
    """A run that exhausts the module's memory ends as the tool does when
    out of memory, and the next run works in a new instance: the page's
    worker on a copy of the module allowed a mere 2 MiB more than it starts
    with, given a file of 1.2 MB, which fits but not the tool's reading of
    it, and one of 9.6 MB, which does not fit at all, each followed by a
    small one."""
    small = open(os.path.join(archive, "AuthenticAMD0000580_K6_Chomper_CPUID.txt"), "rb").read()
    encoded = base64.b64encode(small).decode()
    files = {"large.txt": [encoded, 1200], "larger.txt": [encoded, 9000], "small.txt": encoded}
    runs = [["--replay", "large.txt"], ["--replay", "small.txt", "--cpu", "0"],
            ["--replay", "larger.txt"], ["--replay", "small.txt", "--cpu", "0"]]
    results = worker_session(page, with_memory_limit(page_module(page), 32), files, runs)
    folder = os.path.join(work, "memory")
    os.makedirs(folder)
    with open(os.path.join(folder, "small.txt"), "wb") as out:
        out.write(small)
    status, output, errors = tool.run(["--replay", "small.txt", "--cpu", "0"], folder)
    for stopped, next_run, what in ((results[0], results[1], "reading a file"),
                                    (results[2], results[3], "handing a file over")):
        checks.check([stopped[key] for key in ("status", "output", "errors", "stopped")] ==
                     [2, "", "out of memory\n", True],
                     "a run that exhausts the module's memory %s ends with 'out of memory' and exit status 2" % what,
                     "it ended with %r" % stopped)
        checks.check([next_run[key] for key in ("status", "output", "errors")] == [status, output, errors],
                     "the next run, in a new instance, reports as the tool does", "it gave %r" % next_run)


def check_layout(checks, page, screenshot):
    """The screenshot; then 360 pixels wide, and dark."""
    page.tab.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 900, "deviceScaleFactor": 1,
                                                         "mobile": False})
    page.evaluate("document.activeElement.blur(); window.scrollTo(0, 0)")
    page.tab.screenshot(screenshot)
    checks.check(os.path.getsize(screenshot) > 10000, "screenshot of the Raptor Lake dump: %s" % screenshot)
    page.tab.send("Emulation.setDeviceMetricsOverride", {"width": 360, "height": 740, "deviceScaleFactor": 2,
                                                         "mobile": True})
    width = page.evaluate("document.documentElement.scrollWidth")
    checks.check(width <= 360, "at 360 pixels wide nothing runs past the screen's edge",
                 "the page is %d pixels wide" % width)
    page.tab.screenshot(os.path.splitext(screenshot)[0] + "-360.png")

    def background():
        return page.evaluate("getComputedStyle(document.body).backgroundColor")

    light = background()
    page.tab.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    dark = background()
    page.tab.screenshot(os.path.splitext(screenshot)[0] + "-dark.png")
    page.tab.send("Emulation.setEmulatedMedia", {"features": []})
    page.tab.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 900, "deviceScaleFactor": 1,
                                                         "mobile": False})

    def brightness(colour):
        red, green, blue = (int(part) for part in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3])
        return (red + green + blue) / 3

    checks.check(brightness(light) > 200 and brightness(dark) < 60,
                 "light where the system is light, dark where it prefers dark", "%s, %s" % (light, dark))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default=chromium.find_chromium())
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    if not args.chromium:
        sys.exit("check_page.py: no Chromium found (scripts/setup installs chromium-headless-shell)")

    checks = Checks()
    tool = Tool(os.path.abspath(args.tool))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    work = os.path.abspath(args.work)
    page_file = os.path.abspath(args.page)
    with tempfile.TemporaryDirectory() as profile, chromium.Browser(args.chromium, profile) as browser:
        page = Page(browser, "file://" + page_file)
        imports = page.evaluate("""(() => {
          const text = document.getElementById('module').textContent.trim();
          const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
          return WebAssembly.Module.imports(new WebAssembly.Module(bytes)).length;
        })()""")
        checks.check(imports == 0, "the page's WebAssembly imports nothing", "%s imports" % imports)

        totals = [check_folder_drops(checks, tool, page, args.folders, work)]
        totals.append(check_entry_tree(checks, tool, page, args.archive, work))
        totals.extend(check_pickers(checks, tool, page, args.archive, work))
        check_paste(checks, tool, page, os.path.join(args.archive, RAPTOR_LAKE), work)
        totals.extend(check_bad_files(checks, tool, page, args.archive, work))
        check_system_layer(checks, tool, page, args.folders[0], work)
        check_out_of_memory(checks, tool, page, args.archive, work)

        page.evaluate("document.getElementById('forget').click()")
        raptor = os.path.join(work, "raptor")
        os.makedirs(raptor)
        shutil.copyfile(os.path.join(args.archive, RAPTOR_LAKE), os.path.join(raptor, RAPTOR_LAKE))
        page.drop_paths([os.path.join(raptor, RAPTOR_LAKE)])
        check_keyboard(checks, tool, page, RAPTOR_LAKE, raptor)
        check_download(checks, tool, page, work, RAPTOR_LAKE, raptor)
        check_optional_views(checks, tool, page, RAPTOR_LAKE, raptor)
        page.evaluate("document.querySelector('#dump-list button.processor[data-cpu=\"0\"]').click()")
        page.wait_shown(RAPTOR_LAKE, 0)
        check_layout(checks, page, os.path.abspath(args.screenshot))

        outside = [url for url in page.requests() if not url.startswith(("file:", "data:", "blob:"))]
        checks.check(not outside, "the page asks for nothing but its own file", "it asked for %s" % outside[:5])
        errors = page.tab.console_errors()
        checks.check(not errors, "no error in the page's console", "; ".join(errors[:5]))

    dumps = sum(total["dumps"] for total in totals)
    processors = sum(total["processors"] for total in totals)
    differ = sum(len(total["differ"]) for total in totals)
    print("compared in the browser: %d dumps, %d processors; %d differences from the Linux tool"
          % (dumps, processors, differ))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
