#!/usr/bin/env python3
"""Every vendor of the library's vendor table has a recorded processor in the
corpus: a dump NAME.txt whose expected results NAME.json give that vendor as
CPU_GetVendor (compared as the library compares vendors, without regard to
ASCII case), and whose source the corpus README names. A vendor added to
the table without one fails here, by name.

    check_vendor_corpus.py PRINT_TABLE CORPUS README

PRINT_TABLE is tarnel_print_table, which prints the vendor table.
"""
import argparse
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402
import tables  # noqa: E402

def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def corpus_vendors(corpus):
    """{dump file name: the vendor its expected results give} for every dump with expected results."""
    vendors = {}
    for dump in sorted(glob.glob(os.path.join(corpus, "*.txt"))):
        expected = dump[: -len(".txt")] + ".json"
        if os.path.exists(expected):
            with open(expected, encoding="utf-8") as f:
                vendors[os.path.basename(dump)] = json.load(f).get("CPU_GetVendor")
    return vendors


def dumps_of(vendor, dumps, readme):
    """The dumps of `vendor` that the README names."""
    return [name for name, dumped in dumps.items()
            if isinstance(dumped, str) and ascii_lower(dumped) == ascii_lower(vendor) and name in readme]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("print_table")
    parser.add_argument("corpus")
    parser.add_argument("readme")
    arguments = parser.parse_args()
    checks = Checks()

    vendors = [row["vendor"] for row in tables.read(arguments.print_table, "vendors")]
    dumps = corpus_vendors(arguments.corpus)
    with open(arguments.readme, encoding="utf-8") as f:
        readme = f.read()
    checks.check(vendors, "the vendor table has rows", repr(vendors))
    for vendor in vendors:
        found = dumps_of(vendor, dumps, readme)
        checks.check(found, "%s has a dump in the corpus: %s" % (vendor, ", ".join(found) or "none"),
                     "add the dump of a %s processor to %s with its expected results (NAME.json), and name its "
                     "source in %s" % (vendor, arguments.corpus, os.path.basename(arguments.readme)))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
