"""The checks of a test script: each printed as "ok" or "FAIL" with what it
checked, as soon as it is made, and the failures counted for the exit status."""


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, passed, what, detail=""):
        print("%-5s %s%s" % ("ok" if passed else "FAIL", what, "" if passed or not detail else ": " + detail),
              flush=True)
        self.failures += not passed
        return passed

    def finish(self):
        """Prints the summary line; returns the script's exit status."""
        print("%d failed" % self.failures if self.failures else "all passed")
        return 1 if self.failures else 0
