#!/usr/bin/env python3
"""The folders of src/ and of the tool stand in layers, and an #include may only point down.

    check_include_layers.py SRC_DIR [TOOLS_DIR]
    check_include_layers.py --self-test

Reads every quoted #include of every .h and .cpp file (and the template of
one, .cpp.in) below SRC_DIR. An include names a folder by its first path
component ("identify/decoding.h" is in identify/, and so is
"identify/vendors/intel.h"); a name without a folder is a file beside the
includer. Fails, naming the file and line, on

  - an include of a folder that stands above the includer's in LAYERS, or
    of a folder that LAYERS does not know (a new folder takes its place in
    the table first);
  - a loop of includes between files, whatever their folders.

The command-line tool (TOOLS_DIR) stands above every folder of src/, and
nothing in src/ may include it. Its own rooms stand in layers too
(TOOL_LAYERS): the program at the top, the system layer at the bottom; a
room's name may not be one of src/'s folders, so that an include says which
tree it means.
"""
import os
import re
import sys
import tempfile

# From the top down. A folder may include itself and any folder after it.
LAYERS = [
    "interface",  # exports, DllMain, the process's one record, guard and speed cache
    "speed",      # speed over (record, registry, clock, scheduler, cache), normalisation, measurement
    "capture",    # this processor's dump: every leaf walked, and whatever the pass reads
    "identify",   # the record and its pure functions, Detect(CpuidSource&), the name lookup, vendors/
    "replay",     # dump text -> each processor's entries; a recording as a CPUID source; the cpuid -r writer
    "platform",   # the seam: processor and operating system
    "text",       # bounded text, views, byte helpers, growable text
    "memory",     # heap and growable arrays, for the replay and the tool
]
TOOL_LAYER = "tools"
# The tool's rooms, from the top down; "" is its root folder.
TOOL_LAYERS = [
    "",          # the program: RunTool and the entry points that call it
    "commands",  # one file per command
    "cli",       # the options, the usage text, the output and exit statuses
    "explain",   # --explain: the traces of the pass and the speed, and each value's reason
    "host",      # the host named from what the processor presents, and Wine
    "report",    # the report gathered from the export table, its JSON and text writers, the escapers
    "system",    # what the tool asks of the operating system, one half per system
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rank(folder):
    if folder == TOOL_LAYER:
        return -1
    return LAYERS.index(folder) if folder in LAYERS else None


def quoted_includes(root):
    """(file relative to root, line number, what it includes) for every quoted #include below root."""
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".cpp.in")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            yield relative, None, None  # every source is a node of the graph, includes or not
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield relative, number, match.group(1)


def read_includes(root, layer_of):
    """{file: [(line number, included file or None, included folder)]} of every source below root."""
    graph = {}
    for relative, number, target in quoted_includes(root):
        includes = graph.setdefault(relative, [])
        if target is None:
            continue
        if "/" in target:
            includes.append((number, target, target.split("/", 1)[0]))
        else:
            # Beside the includer.
            beside = os.path.dirname(relative)
            includes.append((number, f"{beside}/{target}" if beside else target, layer_of(relative)))
    return graph


def check(src, tools=None):
    problems = []
    src_graph = read_includes(src, lambda relative: relative.split("/", 1)[0])
    graphs = [("src", src_graph)]
    if tools:
        graphs.append(("tools", read_includes(tools, lambda relative: TOOL_LAYER)))

    for folder in sorted({path.split("/", 1)[0] for path in src_graph if "/" in path}):
        if rank(folder) is None:
            problems.append(f"src/{folder}/: this folder has no place in the layers; add it to LAYERS")

    for tree, graph in graphs:
        for path, includes in sorted(graph.items()):
            own = TOOL_LAYER if tree == "tools" else path.split("/", 1)[0]
            for number, target, folder in includes:
                if tree == "tools" and folder not in LAYERS:
                    continue  # the tool's own files, or the public header's folder
                where = f"{tree}/{path}:{number}"
                if folder == TOOL_LAYER or (tree == "src" and target.startswith("tarnelcpu/")):
                    problems.append(f"{where}: includes {target}, but nothing in src/ may include the tool")
                elif rank(own) is None:
                    continue  # reported above, once for the folder
                elif rank(folder) is None:
                    if tree == "src" and not os.path.exists(os.path.join(src, target)):
                        continue  # a header outside src/ (the public tarnelcpu.h, a system header in quotes)
                    problems.append(f"{where}: includes {target}, whose folder {folder}/ has no place in the layers")
                elif rank(folder) < rank(own):
                    problems.append(f"{where}: includes {target}, but {folder}/ stands above {own}/")

    problems += find_loops(src_graph)
    if tools:
        problems += check_tool(tools)
    return problems


def read_tool_includes(tools):
    """{file: [(line number, included file, room)]} of the tool's includes of its own rooms."""
    graph = {}
    for relative, number, target in quoted_includes(tools):
        includes = graph.setdefault(relative, [])
        if target is None:
            continue
        if "/" in target:
            room = target.rsplit("/", 1)[0]
        else:
            # Beside the includer, or else in the root, which is on the include path.
            room = os.path.dirname(relative)
            beside = f"{room}/{target}" if room else target
            if os.path.exists(os.path.join(tools, beside)):
                target = beside
            else:
                room = ""
        if os.path.exists(os.path.join(tools, target)):
            includes.append((number, target, room))
    return graph


def check_tool(tools):
    problems = []
    graph = read_tool_includes(tools)
    for room in sorted({os.path.dirname(path) for path in graph}):
        if room not in TOOL_LAYERS:
            problems.append(f"tools/{room}/: this room has no place in TOOL_LAYERS; add it there")
        elif room in LAYERS:
            problems.append(f"tools/{room}/: a room of the tool named as a folder of src/")
    for path, includes in sorted(graph.items()):
        own = os.path.dirname(path)
        if own not in TOOL_LAYERS:
            continue
        for number, target, room in includes:
            if room not in TOOL_LAYERS:
                problems.append(f"tools/{path}:{number}: includes {target}, whose room {room}/ has no place in TOOL_LAYERS")
            elif TOOL_LAYERS.index(room) < TOOL_LAYERS.index(own):
                problems.append(f"tools/{path}:{number}: includes {target}, but {room or 'the root'}/ stands above {own}/")
    problems += find_loops({path: [(n, t, r) for n, t, r in includes] for path, includes in graph.items()}, "tools/")
    return problems


def find_loops(graph, prefix=""):
    """Loops between files: a depth-first walk over the includes within one tree."""
    problems = []
    state = {}
    stack = []

    def visit(path):
        state[path] = "open"
        stack.append(path)
        for _, target, _ in graph.get(path, []):
            if target not in graph:
                continue
            if state.get(target) == "open":
                loop = stack[stack.index(target):] + [target]
                problems.append("include loop: " + " -> ".join(prefix + step for step in loop))
            elif target not in state:
                visit(target)
        stack.pop()
        state[path] = "done"

    for path in sorted(graph):
        if path not in state:
            visit(path)
    return problems


def write(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def self_test():
    """The checker finds what it must, and passes what it must pass."""
    cases = [
        # name, files, the problem expected (a fragment), or None for none
        ("downward includes pass",
         {"capture/a.cpp": '#include "identify/vendors/b.h"\n#include "replay/c.h"\n',
          "identify/vendors/b.h": '#include "text/c.h"\n', "replay/c.h": '#include "platform/d.h"\n',
          "text/c.h": "", "platform/d.h": ""}, None),
        ("an upward include fails",
         {"identify/a.h": '#include "capture/d.h"\n', "capture/d.h": ""}, "capture/ stands above identify/"),
        ("a dump reader may not include identification",
         {"replay/reader.cpp": '#include "identify/vendors/vendor_table.h"\n', "identify/vendors/vendor_table.h": ""},
         "identify/ stands above replay/"),
        ("a loop between two files of one folder fails",
         {"text/a.h": '#include "text/b.h"\n', "text/b.h": '#include "a.h"\n'}, "include loop: text/a.h -> text/b.h -> text/a.h"),
        ("a folder the layers do not know fails",
         {"gadgets/a.h": ""}, "src/gadgets/: this folder has no place"),
        ("including the tool fails",
         {"identify/a.h": '#include "tools/main.h"\n'}, "nothing in src/ may include the tool"),
    ]
    tool_cases = [
        ("the tool's downward includes pass",
         {"main.cpp": '#include "commands/a.h"\n', "commands/a.h": '#include "report/b.h"\n#include "identify/c.h"\n',
          "report/b.h": '#include "system/d.h"\n', "system/d.h": ""}, None),
        ("a room that includes one above it fails",
         {"report/b.h": '#include "commands/a.h"\n', "commands/a.h": ""}, "commands/ stands above report/"),
        ("the system layer may not include the program",
         {"system/d.cpp": '#include "tool.h"\n', "tool.h": ""}, "the root/ stands above system/"),
        ("a room the layers do not know fails",
         {"gadgets/a.h": ""}, "tools/gadgets/: this room has no place"),
        ("a loop within a room fails",
         {"cli/a.h": '#include "b.h"\n', "cli/b.h": '#include "cli/a.h"\n'}, "include loop: tools/cli/a.h"),
    ]
    cases = [(name, files, expected, False) for name, files, expected in cases]
    cases += [(name, files, expected, True) for name, files, expected in tool_cases]
    failures = 0
    for name, files, expected, in_tool in cases:
        with tempfile.TemporaryDirectory() as root:
            write(root, files)
            problems = check_tool(root) if in_tool else check(root)
        found = "\n".join(problems)
        ok = (not problems) if expected is None else (expected in found)
        if not ok:
            failures += 1
            print(f"FAIL self-test '{name}': expected {expected or 'no problem'}, got: {found or 'no problem'}")
    return failures == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        ok = self_test()
        print("self-test passed" if ok else "self-test FAILED")
        return 0 if ok else 1
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    problems = check(argv[1], argv[2] if len(argv) == 3 else None)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layers")
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
