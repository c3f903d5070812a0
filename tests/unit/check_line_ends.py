#!/usr/bin/env python3
"""The repository's Windows files end every line in CR LF, and git keeps
them so: each file .gitattributes gives -text (stored and checked out as
its bytes are) is CR LF throughout, and among them are the files whose
readers need it, the Visual Basic 6 module and the Windows kit's readme.

    check_line_ends.py SOURCE_DIR

Reads the attributes through git (git check-attr), in a git checkout; an
exported tree without git is skipped, saying so.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

# fmt: off
NEEDED = [
    # file                              its reader, which needs CR LF
    ("bindings/vb6/TarnelCpu.bas",      "Visual Basic 6, which reads no module with LF alone"),
    ("cmake/windows/README-Windows.txt", "Notepad, which shows LF alone as one line"),
]
# fmt: on


def git(source, *arguments):
    result = subprocess.run(["git", "-C", source] + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def kept_verbatim(source):
    """The tracked files whose text attribute is unset (-text)."""
    _, listed = git(source, "ls-files", "-z")
    files = [name for name in listed.split("\0") if name]
    _, attributes = git(source, "check-attr", "-z", "text", "--", *files)
    fields = attributes.split("\0")
    return sorted(fields[i] for i in range(0, len(fields) - 2, 3) if fields[i + 2] == "unset")


def line_end_problem(data):
    """What is wrong with the line ends of data, or None."""
    bare = data.replace(b"\r\n", b"").count(b"\n")
    stray = data.replace(b"\r\n", b"").count(b"\r")
    if bare:
        return "%d lines end in LF alone" % bare
    if stray:
        return "%d CR not before LF" % stray
    if not data.endswith(b"\r\n"):
        return "the last line has no CR LF"
    return None


def main():
    source = os.path.abspath(sys.argv[1])
    status, _ = git(source, "rev-parse", "--is-inside-work-tree")
    if status != 0:
        print("      (%s is no git checkout: the attributes cannot be read, nothing checked)" % source)
        return 0
    checks = Checks()
    verbatim = kept_verbatim(source)
    print("      kept as their bytes are (-text): %s" % ", ".join(verbatim))
    for name, reader in NEEDED:
        checks.check(name in verbatim, "%s is kept with its CR LF by .gitattributes (%s)" % (name, reader))
    for name in verbatim:
        with open(os.path.join(source, name), "rb") as f:
            problem = line_end_problem(f.read())
        checks.check(problem is None, "%s ends every line in CR LF" % name, problem)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
