#!/usr/bin/env python3
"""Zips a folder into a release archive that depends only on the files' names and bytes.

    release_zip.py FOLDER ARCHIVE

Entries are sorted by name, folders get entries of their own, every entry carries the same time
(SOURCE_DATE_EPOCH, or 1980-01-01 without it) and the same attributes, and files are deflated at
level 9: two runs over the same files give the same archive byte for byte.
"""
import os
import sys
import time
import zipfile

DOS_EPOCH = (1980, 1, 1, 0, 0, 0)


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return DOS_EPOCH
    stamp = time.gmtime(int(epoch))[:6]
    return max(stamp, DOS_EPOCH)  # the format holds nothing older


def entries(folder):
    names = []
    for root, dirs, files in os.walk(folder):
        relative = os.path.relpath(root, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        if prefix:
            names.append(prefix)
        names.extend(prefix + name for name in files)
    return sorted(names)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    folder, archive = sys.argv[1], sys.argv[2]
    stamp = entry_time()
    temporary = archive + ".part"
    with zipfile.ZipFile(temporary, "w") as out:
        for name in entries(folder):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that unzip gives the modes below
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # a folder, for Windows too
                out.writestr(info, b"")
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as source:
                out.writestr(info, source.read(), compresslevel=9)
    os.replace(temporary, archive)


if __name__ == "__main__":
    main()
