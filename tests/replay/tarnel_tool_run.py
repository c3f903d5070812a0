"""Runs tarnelcpu (or a host) the same way for every test script here:
under an emulator when the build is cross-compiled (wine for Windows),
with a time limit, capturing bytes."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402,F401  (the scripts here take it from this module)

TIME_LIMIT_SECONDS = 120


def run(runner, command, stdin=b"", stdout=subprocess.PIPE, close_stdout=False):
    """`runner` is the emulator's command words (empty for a native build).
    `stdout` may be an open file instead of a pipe; `close_stdout` starts the
    program with descriptor 1 closed, as `>&-` does."""
    environment = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run(list(runner) + list(command), input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=TIME_LIMIT_SECONDS, env=environment,
                          preexec_fn=(lambda: os.close(1)) if close_stdout else None)


def text_of(output):
    """Decoded output with Windows line ends made plain."""
    return output.decode("latin-1").replace("\r\n", "\n") if output is not None else ""


def install_tool(cmake, build, prefix):
    """`cmake --install` of the tool's component (the program, its manual
    page and completion) into `prefix`: whether it succeeded, and the end of
    what it printed."""
    result = subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component", "tool"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIME_LIMIT_SECONDS)
    return result.returncode == 0, result.stdout.decode(errors="replace")[-600:]
