"""The tables the code is made from, as tarnel_print_table prints them: a
list with one dict a row. Scripts read the vendors and the tool's options
here instead of keeping lists of their own."""
import json
import subprocess


def read(program, table):
    """The rows of `table` ("vendors", "options" or "formats") as `program` prints them: the program's
    path, or a list of words that runs it (an emulator's, then the program)."""
    command = list(program) if isinstance(program, (list, tuple)) else [program]
    result = subprocess.run(command + [table], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("%s %s: status %d: %s" % (program, table, result.returncode,
                                                    result.stderr.decode("utf-8", "replace").strip()))
    return json.loads(result.stdout.decode("utf-8"))
