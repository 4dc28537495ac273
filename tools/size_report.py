#!/usr/bin/env python3
"""The bytes each object file leaves in a linked image, read from the linker's map (-Wl,-Map).

size_report.py MAP [IMAGE]: one line per object file that keeps anything (code, read-only data,
writable data, zero-filled data and their sum), the largest first, then the totals and, given the
image, its file size. Object files of a library archive are named archive(object); the run-time
library's and the import libraries' entries are summed per archive, since their members are many
and small.
"""
import os
import re
import sys

# An input section on one line, or its address, size and file on the next line after a long name.
INPUT = re.compile(r"^ (\S+)?\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+|\S+)\s+0x[0-9a-fA-F]+\s+0x[0-9a-fA-F]+")
KINDS = ("code", "rodata", "data", "bss")


def kind_of(section):
    if section.startswith(".text"):
        return "code"
    if section.startswith(".bss"):
        return "bss"
    if section.startswith((".rdata", ".eh_frame", ".pdata", ".xdata", ".edata", ".rsrc", ".reloc")):
        return "rodata"
    return "data"


def owner(path):
    """The object file as reported: our own objects by their file name, a system archive's as a whole."""
    match = re.match(r"^(.*\.a)\((.*)\)$", path)
    if not match:
        return os.path.basename(path)
    archive, member = match.groups()
    name = os.path.basename(archive)
    if name == "objects.a" or name.startswith("libsetupkit"):
        return member
    return name


def read(map_path):
    sizes = {}
    in_map = False
    output = None
    pending = None
    with open(map_path, errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not in_map:
                in_map = line.startswith("Linker script and memory map")
                continue
            if line and not line[0].isspace():
                found = OUTPUT.match(line)
                output = found.group(1) if found else None
                pending = None
                continue
            if output is None:
                continue
            found = INPUT.match(line)
            if found:
                name = found.group(1) or pending
                pending = None
                size = int(found.group(3), 16)
                if not size or not name or found.group(4).startswith("*"):
                    continue
                entry = sizes.setdefault(owner(found.group(4).strip()), dict.fromkeys(KINDS, 0))
                entry[kind_of(output)] += size
            elif re.match(r"^ \S+$", line):
                pending = line.strip()
    return sizes


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: size_report.py MAP [IMAGE]\n")
        return 2
    sizes = read(sys.argv[1])
    rows = sorted(sizes.items(), key=lambda item: (-sum(item[1].values()), item[0]))
    width = max([len(name) for name, _ in rows] + [len("object file")])
    print("%-*s %8s %8s %8s %8s %8s" % (width, "object file", "code", "rodata", "data", "bss", "total"))
    totals = dict.fromkeys(KINDS, 0)
    for name, entry in rows:
        for kind in KINDS:
            totals[kind] += entry[kind]
        print("%-*s %8d %8d %8d %8d %8d" % ((width, name) + tuple(entry[k] for k in KINDS) + (sum(entry.values()),)))
    print("%-*s %8d %8d %8d %8d %8d" % ((width, "all") + tuple(totals[k] for k in KINDS) + (sum(totals.values()),)))
    if len(sys.argv) > 2:
        print("image file: %d bytes" % os.path.getsize(sys.argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
