"""Finding the programs the test scripts run: on PATH, or in the folder where
Debian keeps LLVM 14's programs under their names without a version suffix."""
import os
import shutil

LLVM_DIRS = ["/usr/lib/llvm-14/bin"]


def program(*names):
    """The first of `names` found on PATH or in LLVM's own folder."""
    for name in names:
        found = shutil.which(name) or shutil.which(name, path=os.pathsep.join(LLVM_DIRS))
        if found:
            return found
    raise RuntimeError("none of %s is installed (scripts/setup test)" % ", ".join(names))
