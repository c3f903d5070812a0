"""Headless Chromium driven through the Chrome DevTools protocol over a pipe
(--remote-debugging-pipe: JSON messages ended by a NUL byte, read by the
browser from descriptor 3 and written to descriptor 4), with Python's
standard library alone.

    with Browser(executable, profile) as browser:
        tab = browser.new_tab("file:///.../tarnelcpu.html")
        tab.evaluate("document.title")

The browser runs with a new empty profile, no background networking and no
sandbox only where it must (as root, where Chromium refuses to start with
one).
"""
import base64
import json
import os
import select
import shutil
import subprocess
import time


class BrowserError(Exception):
    pass


def find_chromium():
    """The browser to drive: TARNELCPU_CHROMIUM, else the first on PATH."""
    named = os.environ.get("TARNELCPU_CHROMIUM")
    if named:
        return named
    for name in ("chromium-headless-shell", "chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    def __init__(self, executable, profile, width=1280, height=900):
        self._to_browser_read, self._to_browser = os.pipe()
        self._from_browser, self._from_browser_write = os.pipe()
        arguments = [
            executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=%d,%d" % (width, height),
            "about:blank",
        ]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")
        reading, writing = self._to_browser_read, self._from_browser_write

        def pipes_as_3_and_4():
            # Through copies first: either end may itself be descriptor 3 or 4.
            reading_copy, writing_copy = os.dup(reading), os.dup(writing)
            os.dup2(reading_copy, 3)
            os.dup2(writing_copy, 4)

        self._process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=pipes_as_3_and_4, close_fds=False)
        os.close(self._to_browser_read)
        os.close(self._from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self.events = []  # (session, method, params) not yet taken

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self._process.poll() is None:
            try:
                self.send("Browser.close", timeout=10)
            except (BrowserError, OSError):
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise BrowserError("the browser closed its pipe (exit status %s)" % self._process.poll())
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=60):
        """Sends one command and returns its result, keeping the events that come meanwhile."""
        self._next_id += 1
        command = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self._to_browser, json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise BrowserError("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            if "method" in message:
                self.events.append((message.get("sessionId"), message["method"], message.get("params", {})))

    def take_events(self, session, method):
        taken = [params for (s, m, params) in self.events if s == session and m == method]
        self.events = [event for event in self.events if not (event[0] == session and event[1] == method)]
        return taken

    def new_tab(self, url, width=1280, height=900):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tab = Tab(self, target, session)
        tab.send("Page.enable")
        tab.send("Runtime.enable")
        tab.send("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        if url:
            tab.navigate(url)
        return tab


class Tab:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def send(self, method, params=None, timeout=60):
        return self.browser.send(method, params, self.session, timeout)

    def navigate(self, url, timeout=30):
        self.browser.take_events(self.session, "Page.loadEventFired")
        self.send("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while not self.browser.take_events(self.session, "Page.loadEventFired"):
            if time.monotonic() > deadline:
                raise BrowserError("%s did not load in time" % url)
            self.send("Runtime.evaluate", {"expression": "0"})

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression, a promise awaited."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True, "timeout": timeout * 1000}, timeout + 5)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError("the page threw: %s" % text)
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60, interval=0.02):
        """Waits until the expression is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError("timed out waiting for: %s" % expression)
            time.sleep(interval)

    def console_errors(self):
        """The exceptions the page threw and the errors it logged, since the last call."""
        thrown = self.browser.take_events(self.session, "Runtime.exceptionThrown")
        logged = [event for event in self.browser.take_events(self.session, "Runtime.consoleAPICalled")
                  if event.get("type") == "error"]
        return ([event["exceptionDetails"].get("exception", {}).get("description", "") for event in thrown] +
                [" ".join(str(argument.get("value", argument.get("description", ""))) for argument in event["args"])
                 for event in logged])

    def screenshot(self, path, width=None, height=None):
        if width:
            self.send("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
