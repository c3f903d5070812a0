#!/usr/bin/env python3
"""Makes tarnelcpu.html, one self-contained file: the page's template with
its style, its script, the worker's script and the tool's WebAssembly module
(as base64) put in, and a Content-Security-Policy that lets the page run
that script, that style and that module and reach nothing else (no request
to any server, no other script). The same inputs give the same bytes.

    build_page.py --template HTML --style CSS --script JS --worker JS --module WASM --version V --output HTML
"""
import argparse
import base64
import hashlib
import os
import re
import sys


def source_hash(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


def check_embeddable(name, text, closing):
    """A text that goes between tags must not end them early, nor open an
    HTML comment, in which a script element's text would run on."""
    lowered = text.lower()
    for bad in (closing, "<!--"):
        if bad in lowered:
            sys.exit("build_page.py: %s holds %r, which would end its element early" % (name, bad))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("template", "style", "script", "worker", "module", "version", "output"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8") as source:
            return source.read()

    style, script, worker = read(args.style), read(args.script), read(args.worker)
    check_embeddable(args.style, style, "</style")
    check_embeddable(args.script, script, "</script")
    check_embeddable(args.worker, worker, "</script")
    with open(args.module, "rb") as module:
        module_base64 = base64.b64encode(module.read()).decode("ascii")

    # The worker's script and the module are data blocks, never run as they
    # stand (the page makes the worker from the text), so only the page's
    # script and style need hashes; the worker comes from a blob: URL and
    # inherits the policy, and WebAssembly is compiled in it.
    policy = "; ".join([
        "default-src 'none'",
        "script-src %s 'wasm-unsafe-eval'" % source_hash(script),
        "style-src %s" % source_hash(style),
        "worker-src blob:",
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    values = {"POLICY": policy, "STYLE": style, "SCRIPT": script, "WORKER": worker, "MODULE": module_base64,
              "VERSION": args.version}
    template = read(args.template)
    missing = [name for name in values if "@%s@" % name not in template]
    if missing:
        sys.exit("build_page.py: the template lacks %s" % ", ".join("@%s@" % name for name in missing))
    page = re.sub(r"@([A-Z]+)@", lambda match: values[match.group(1)], template)

    temporary = args.output + ".part"
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
