#!/usr/bin/env python3
"""The documents that tell users which dump formats the tool reads name
every format of the table of formats (src/replay/dump_formats.h, as
tarnel_print_table prints it), and the schema of --diff's JSON allows
exactly those, so that a new format's row fails here until each of them
says so.

    check_format_docs.py PRINT_TABLE SOURCE_DIR
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tables  # noqa: E402

# Where a user reads which formats the tool takes.
DOCUMENTS = [
    "tools/tarnelcpu/README.md",
    "tools/tarnelcpu/doc/tarnelcpu.1",
    "docs/page.md",
    "page/tarnelcpu.html",
]
DIFF_SCHEMA = "tools/tarnelcpu/doc/diff.schema.json"


def plain(text):
    """The text as a reader sees it: the manual page's escapes and HTML's tags dropped."""
    text = re.sub(r"\\f[BIRP]|\\[%:&]|\\\^|<[^>]*>", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    formats = [row["name"] for row in tables.read(argv[1], "formats")]
    failures = 0 if formats else 1
    print(("ok    " if formats else "FAIL  ") + "the table of formats has rows: %s" % ", ".join(formats))
    for document in DOCUMENTS:
        with open(os.path.join(argv[2], document), encoding="utf-8") as f:
            text = plain(f.read())
        for name in formats:
            found = name in text
            failures += 0 if found else 1
            print(("ok    " if found else "FAIL  ") + "%s names the %s format" % (document, name))
    with open(os.path.join(argv[2], DIFF_SCHEMA), encoding="utf-8") as f:
        allowed = json.load(f)["$defs"]["processor"]["properties"]["format"]["enum"]
    same = sorted(allowed) == sorted(formats)
    failures += 0 if same else 1
    print(("ok    " if same else "FAIL  ") + "%s allows the table's formats and no other: %s" % (DIFF_SCHEMA, allowed))
    print("all passed" if failures == 0 else "%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
