#!/usr/bin/env python3
"""The portable Windows zip: pack it, or check that its names come back as packed.

Names are stored as UTF-8 with the zip's UTF-8 flag (bit 11) set, which Python's zipfile does for
every name that is not ASCII; Debian's zip 3.0 leaves the flag off, and Windows then shows the
Chinese demo names in the OEM code page.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

OBJDUMP = "x86_64-w64-mingw32-objdump"
STRIP = "x86_64-w64-mingw32-strip"
UTF8_FLAG = 0x800
# A double click opens the window on the demo, started in the folder of the exe as Explorer
# starts it. The demo's paths are relative to its program folder, so any working folder would do.
DEMO_LAUNCHER = "demo.cmd"
DEMO_LAUNCHER_TEXT = (
    "@echo off\r\n"
    "rem The window on the demo program folder.\r\n"
    "cd /d \"%~dp0\"\r\n"
    "start \"\" korvesta.exe --app-folder demo\\program\r\n"
)


def imported_dlls(path):
    out = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def runtime_closure(binaries, folders):
    """The DLLs the binaries need that come from Qt or mingw (system DLLs are Windows' own)."""
    found, todo = {}, list(binaries)
    while todo:
        for name in imported_dlls(todo.pop()):
            key = name.lower()
            if key in found:
                continue
            for folder in folders:
                candidate = os.path.join(folder, name)
                if os.path.isfile(candidate):
                    found[key] = candidate
                    todo.append(candidate)
                    break
    return sorted(found.values(), key=lambda p: os.path.basename(p).lower())


def demo_files(demo):
    for folder, dirs, files in os.walk(demo):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(folder, name)
            yield full, "demo/" + os.path.relpath(full, demo).replace(os.sep, "/")


def stripped(path, scratch):
    """The binary without its symbols: Debian's mingw runtime carries debugging data that would
    make up most of the zip."""
    copy = os.path.join(scratch, os.path.basename(path))
    subprocess.run([STRIP, "--strip-unneeded", "-o", copy, path], check=True)
    data = open(copy, "rb").read()
    os.remove(copy)
    return data


def add_file(archive, arcname, data, mode=0o644):
    info = zipfile.ZipInfo(arcname, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = mode << 16
    archive.writestr(info, data)


def pack(args):
    exes = [os.path.join(args.build, "src", "cli", "korvesta-cli.exe")]
    gui = os.path.join(args.build, "src", "gui", "korvesta.exe")
    if os.path.isfile(gui):
        exes.insert(0, gui)
    plugins = [("platforms", "qwindows.dll"), ("tls", "qschannelbackend.dll")]
    if os.path.isfile(gui):
        plugins.append(("styles", "qwindowsvistastyle.dll"))
    plugin_paths = [os.path.join(args.qt, "plugins", kind, name) for kind, name in plugins]
    dlls = runtime_closure(exes + plugin_paths, [os.path.join(args.qt, "bin")] + args.runtime)

    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    partial = args.out + ".part"
    with zipfile.ZipFile(partial, "w", compresslevel=9) as archive, tempfile.TemporaryDirectory() as scratch:
        root = args.folder + "/"
        for path in exes + dlls:
            add_file(archive, root + os.path.basename(path), stripped(path, scratch), 0o755)
        for (kind, name), path in zip(plugins, plugin_paths):
            add_file(archive, root + kind + "/" + name, stripped(path, scratch), 0o755)
        # Qt's own words (the buttons of message boxes and dialogs) in Chinese, found beside the exe
        for name in sorted(os.listdir(args.translations)) if args.translations else []:
            if name.endswith(".qm"):
                add_file(archive, root + "translations/" + name, open(os.path.join(args.translations, name), "rb").read())
        for path, arcname in demo_files(args.demo):
            # the demo names its files relative to its program folder: it works as it lies
            add_file(archive, root + arcname, open(path, "rb").read())
        if os.path.isfile(gui):
            add_file(archive, root + DEMO_LAUNCHER, DEMO_LAUNCHER_TEXT.encode("ascii"))
    os.replace(partial, args.out)  # a half-written zip never takes the name
    size = os.path.getsize(args.out)
    print(f"{args.out}: {size} bytes ({size / 1e6:.1f} MB), {len(exes)} programs, {len(dlls)} DLLs")


def check(args):
    """Reads the zip back as Windows' Explorer would (a name is UTF-8 only when the flag says so)
    and compares the demo's names with the folder they came from."""
    problems = []
    with zipfile.ZipFile(args.check) as archive:
        infos = archive.infolist()
        for info in infos:
            if not info.filename.isascii() and not info.flag_bits & UTF8_FLAG:
                problems.append(f"no UTF-8 flag: {info.filename!r}")
        root = args.folder + "/"
        names = {i.filename[len(root):] for i in infos if i.filename.startswith(root)}
        if len(names) != len(infos):
            problems.append("names outside " + root)
        expected = {arcname for _, arcname in demo_files(args.demo)}
        got = {n for n in names if n.startswith("demo/")}
        for name in sorted(expected - got):
            problems.append(f"missing or garbled: {name}")
        for name in sorted(got - expected):
            problems.append(f"unexpected: {name}")
        for needed in ("korvesta-cli.exe", "Qt6Core.dll", "platforms/qwindows.dll", "tls/qschannelbackend.dll",
                       "translations/qtbase_zh_CN.qm"):
            if needed not in names:
                problems.append(f"missing: {needed}")
    for problem in problems:
        print(f"{args.check}: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{args.check}: {len(infos)} names read back as packed, every non-ASCII name flagged UTF-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build")
    parser.add_argument("--qt")
    parser.add_argument("--runtime", action="append", default=[])
    parser.add_argument("--translations", help="folder of the .qm files the window loads")
    parser.add_argument("--demo", required=True)
    parser.add_argument("--out")
    parser.add_argument("--folder", required=True)
    parser.add_argument("--check", metavar="ZIP")
    args = parser.parse_args()
    check(args) if args.check else pack(args)


if __name__ == "__main__":
    main()
