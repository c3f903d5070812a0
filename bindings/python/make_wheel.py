#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the binding's wheel, tarnelcpu-VERSION-py3-none-any.whl, with no
build backend: a wheel is a zip of the package's files and a .dist-info
folder (METADATA, WHEEL, the licence, and RECORD, the sums of them all), and
this package is pure Python. pip installs it offline with any Python 3, where
a build from source needs a backend and, offline, Debian's Python for
Debian's setuptools.

    make_wheel.py --out FOLDER [--license FILE] [--version VERSION]

The metadata is pyproject.toml's [project] table. With --version, the
wheel's version must be pyproject.toml's and the package's __version__ (the
project's version, which the build gives). The same sources make the same
bytes on any machine and at any time: the members in one order, each dated
1980-01-01 (the first time a zip can hold) with mode 644.
"""
import argparse
import base64
import hashlib
import io
import os
import re
import sys
import zipfile

try:
    import tomllib  # Python 3.11 and later
except ImportError:  # pragma: no cover - older interpreters
    tomllib = None

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "tarnelcpu"
TAG = "py3-none-any"
DATE = (1980, 1, 1, 0, 0, 0)
FILE_MODE = 0o100644  # a regular file, rw-r--r--


def fail(message):
    print("make_wheel.py: " + message, file=sys.stderr)
    sys.exit(2)


def read_project(source):
    if tomllib is None:
        fail("reading pyproject.toml takes Python 3.11 or later (tomllib); this is %s" % sys.version.split()[0])
    with open(os.path.join(source, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def package_version(source):
    with open(os.path.join(source, PACKAGE, "__init__.py"), encoding="utf-8") as f:
        found = re.search(r'^__version__ = "([^"]+)"$', f.read(), re.M)
    if not found:
        fail("%s/__init__.py sets no __version__" % PACKAGE)
    return found.group(1)


def metadata(project, source):
    """METADATA, core metadata 2.1, from the [project] table."""
    lines = [
        ("Metadata-Version", "2.1"),
        ("Name", project["name"]),
        ("Version", project["version"]),
        ("Summary", project["description"]),
        ("Author", ", ".join(author["name"] for author in project.get("authors", []))),
        ("License", project["license"]["text"]),
    ]
    lines += [("Classifier", classifier) for classifier in project.get("classifiers", [])]
    lines.append(("Requires-Python", project["requires-python"]))
    readme = project.get("readme")
    if readme:
        lines.append(("Description-Content-Type", "text/markdown"))
    text = "".join("%s: %s\n" % line for line in lines)
    if readme:
        with open(os.path.join(source, readme), encoding="utf-8") as f:
            text += "\n" + f.read()
    return text.encode("utf-8")


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def members(project, source, license_file):
    """The wheel's members, (name, bytes), in their order: the package's
    files, then the .dist-info folder with RECORD last."""
    files = []
    folder = os.path.join(source, PACKAGE)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py"):
            with open(os.path.join(folder, name), "rb") as f:
                files.append(("%s/%s" % (PACKAGE, name), f.read()))
    info = "%s-%s.dist-info" % (PACKAGE, project["version"])
    files.append(("%s/METADATA" % info, metadata(project, source)))
    files.append(("%s/WHEEL" % info, ("Wheel-Version: 1.0\nGenerator: make_wheel.py\nRoot-Is-Purelib: true\n"
                                      "Tag: %s\n" % TAG).encode("ascii")))
    files.append(("%s/top_level.txt" % info, (PACKAGE + "\n").encode("ascii")))
    if license_file:
        with open(license_file, "rb") as f:
            files.append(("%s/LICENSE" % info, f.read()))
    record = "".join(record_line(name, data) for name, data in files) + "%s/RECORD,,\n" % info
    files.append(("%s/RECORD" % info, record.encode("utf-8")))
    return files


def write_wheel(path, files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as wheel:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=DATE)
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = FILE_MODE << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data, compresslevel=9)
    with open(path, "wb") as f:
        f.write(buffer.getvalue())


def main():
    parser = argparse.ArgumentParser(description="Makes the tarnelcpu wheel without a build backend.")
    parser.add_argument("--out", required=True, help="the folder to write the wheel into")
    parser.add_argument("--source", default=HERE, help="bindings/python (this script's folder)")
    parser.add_argument("--license", help="the licence to put in the .dist-info folder")
    parser.add_argument("--version", help="the version the wheel must have")
    arguments = parser.parse_args()

    project = read_project(arguments.source)
    versions = {"pyproject.toml": project["version"], "%s.__version__" % PACKAGE: package_version(arguments.source)}
    if arguments.version:
        versions["the project"] = arguments.version
    if len(set(versions.values())) != 1:
        fail("the versions differ: " + ", ".join("%s %s" % pair for pair in sorted(versions.items())))

    os.makedirs(arguments.out, exist_ok=True)
    path = os.path.join(arguments.out, "%s-%s-%s.whl" % (PACKAGE, project["version"], TAG))
    write_wheel(path, members(project, arguments.source, arguments.license))
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
