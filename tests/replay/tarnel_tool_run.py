"""Runs tarnelcpu (or a host) the same way for every test script here:
under an emulator when the build is cross-compiled (wine for Windows),
with a time limit, capturing bytes."""
import os
import subprocess

TIME_LIMIT_SECONDS = 120


def run(runner, command, stdin=b""):
    """`runner` is the emulator's command words (empty for a native build)."""
    environment = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run(list(runner) + list(command), input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIME_LIMIT_SECONDS, env=environment)


def text_of(output):
    """Decoded output with Windows line ends made plain."""
    return output.decode("latin-1").replace("\r\n", "\n")
