#!/usr/bin/env python3
"""setupkit-info end to end under Wine: its JSON parsed strictly and compared field by field with
its text output, on this Wine prefix and on invented machines.

    check_info.py WINE_RUN INFO_EXE FAKE_EXE CASE

CASE is one of: wine (the real tool on the test prefix), options (--help, --section, unknown
options), awkward (escaping of invented texts), failing (every source fails), imports (the tool
needs only Windows' own DLLs).
"""
import json
import os
import re
import subprocess
import sys

TITLES = {"Windows": "windows", "Machine": "machine", "USB drives": "usb", "Volumes": "volumes"}
SECTIONS = list(TITLES.values())


def run(command, args):
    done = subprocess.run(command + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    # Wine's own notes (a volume whose Unix device it may not read for a label) are not the program's.
    err = b"".join(line for line in done.stderr.splitlines(True) if not line.startswith(b"wine: "))
    return done.returncode, done.stdout, err


def wine_prefix(wine_run):
    for line in open(wine_run, encoding="utf-8"):
        match = re.search(r'WINEPREFIX="([^"]*)"', line)
        if match:
            return match.group(1)
    fail("no WINEPREFIX in " + wine_run)


def near(ours, host, what):
    """Our figure within 1% of the host's (other programs write to the disk meanwhile)."""
    check(isinstance(ours, int) and abs(ours - host) <= host / 100, f"{what}: {ours!r}, the host says {host}")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def decode_output(data, what):
    try:
        text = data.decode("utf-8")  # strict: any malformed byte fails
    except UnicodeDecodeError as error:
        fail(f"{what} is not UTF-8: {error}")
    check("\r" not in text.replace("\r\n", ""), f"{what} has a CR outside a line end")
    return text.replace("\r\n", "\n")


def parse_json(data):
    text = decode_output(data, "JSON output")
    try:
        return json.loads(text, object_pairs_hook=ordered_unique)  # strict: raw controls in strings fail
    except ValueError as error:
        fail(f"JSON output does not parse: {error}\n{text}")


def ordered_unique(pairs):
    keys = [k for k, _ in pairs]
    check(len(keys) == len(set(keys)), f"duplicate member in {keys}")
    return dict(pairs)


def token(raw):
    """A value as the text output writes it: a JSON string when quoted, else the text itself."""
    if raw.startswith('"'):
        try:
            value = json.loads(raw)
        except ValueError as error:
            fail(f"quoted text value {raw!r} does not parse: {error}")
        check(isinstance(value, str), f"quoted value {raw!r} is no string")
        return ("text", value)
    return ("raw", raw)


def parse_text(data):
    """{section: {field: [tokens]}} for record sections, [records] or "none"/"(empty)" for lists."""
    lines = decode_output(data, "text output").split("\n")
    check(lines[-1] == "", "text output does not end with a line end")
    doc = {}
    section = record = None
    fields = None
    column = 0
    last = None
    for line in lines[:-1]:
        if line == "":
            continue
        if not line.startswith(" "):
            check(line in TITLES, f"unknown section title {line!r}")
            section = TITLES[line]
            check(section not in doc, f"section {section} twice")
            doc[section] = {} if section in ("windows", "machine") else []
            fields = doc[section] if isinstance(doc[section], dict) else None
            last = None
            continue
        check(section is not None, f"line before any section: {line!r}")
        if isinstance(doc[section], list) or doc[section] in ("none", "(empty)"):
            if line in ("  none", "  (empty)"):
                check(doc[section] == [], f"{section}: {line.strip()} after records")
                doc[section] = line.strip()
                continue
            if line.startswith("  [") and line.endswith("]"):
                index = int(line[3:-1])
                check(index == len(doc[section]), f"{section}: record [{index}] out of order")
                fields = {}
                doc[section].append(fields)
                last = None
                continue
            indent = 4
        else:
            indent = 2
        check(fields is not None, f"{section}: field line outside a record: {line!r}")
        if line[:indent].strip() == "" and line[indent] != " ":
            name, _, rest = line[indent:].partition(" ")
            value = rest.lstrip(" ")
            check(value != "", f"{section}.{name}: no value")
            column = len(line) - len(value)
            check(name not in fields, f"{section}.{name} twice")
            fields[name] = [token(value)]
            last = name
        else:
            check(last is not None and line[:column].strip() == "" and line[column] != " ",
                  f"{section}: stray line {line!r}")
            fields[last].append(token(line[column:]))
    return doc


def same(json_value, tokens, where):
    """Whether the text output's tokens show the JSON value."""
    if isinstance(json_value, list):
        if not json_value:
            check(tokens == [("raw", "(empty)")], f"{where}: [] shown as {tokens}")
            return
        check(len(tokens) == len(json_value), f"{where}: {json_value} shown as {tokens}")
        for item, shown in zip(json_value, tokens):
            same(item, [shown], where)
        return
    check(len(tokens) == 1, f"{where}: one value shown on several lines: {tokens}")
    kind, shown = tokens[0]
    if json_value is None:
        expected = ("raw", "none")
    elif json_value is True or json_value is False:
        expected = ("raw", "yes" if json_value else "no")
    elif isinstance(json_value, int) and where.endswith(("free_bytes", "disk_free_bytes")) and kind == "raw" and shown.isdigit():
        # The two runs are apart in time, and other programs write to the disk meanwhile.
        check(abs(int(shown) - json_value) <= json_value / 100, f"{where}: JSON {json_value}, text {shown}")
        return
    elif isinstance(json_value, int):
        expected = ("raw", str(json_value))
    elif isinstance(json_value, str):
        check(shown == json_value, f"{where}: JSON {json_value!r}, text {shown!r}")
        if kind == "raw":
            check(json_value not in ("", "none", "(empty)"), f"{where}: ambiguous text {json_value!r} unquoted")
        return
    else:
        fail(f"{where}: unexpected JSON value {json_value!r}")
    check(tokens[0] == expected, f"{where}: JSON {json_value!r}, text {tokens[0]}")


def compare(doc, text_doc):
    """The two outputs, section by section and field by field."""
    check(list(doc) == list(text_doc), f"sections: JSON {list(doc)}, text {list(text_doc)}")
    for section, value in doc.items():
        shown = text_doc[section]
        if isinstance(value, dict):
            check(list(value) == list(shown), f"{section}: fields JSON {list(value)}, text {list(shown)}")
            for name, field in value.items():
                same(field, shown[name], f"{section}.{name}")
        elif value is None:
            check(shown == "none", f"{section}: null shown as {shown!r}")
        elif value == []:
            check(shown == "(empty)", f"{section}: [] shown as {shown!r}")
        else:
            check(isinstance(shown, list) and len(shown) == len(value),
                  f"{section}: {len(value)} records, text {shown!r}")
            for index, (record, text_record) in enumerate(zip(value, shown)):
                check(list(record) == list(text_record), f"{section}[{index}]: fields differ")
                for name, field in record.items():
                    same(field, text_record[name], f"{section}[{index}].{name}")


def both(command, args=()):
    """The JSON and the text output of one machine, checked against each other; the JSON document."""
    code, out, err = run(command, ["--json"] + list(args))
    check(code == 0, f"--json exit {code}: {err!r}")
    check(err == b"", f"--json wrote errors: {err!r}")
    doc = parse_json(out)
    code, out, err = run(command, list(args))
    check(code == 0, f"text exit {code}: {err!r}")
    check(err == b"", f"text wrote errors: {err!r}")
    compare(doc, parse_text(out))
    return doc, decode_output(out, "text output")


def pe_machine(path):
    """The machine field of a PE image: 0x14c for i386, 0x8664 for x86-64."""
    with open(path, "rb") as image:
        head = image.read(4096)
    offset = int.from_bytes(head[0x3C:0x40], "little")
    return int.from_bytes(head[offset + 4:offset + 6], "little")


def prefix_is_64bit(wine_run):
    """Asked of the prefix itself: its cmd names AMD64 as its own or, under WOW64, as the native one."""
    out = subprocess.run([wine_run, "cmd", "/c", "echo", "%PROCESSOR_ARCHITECTURE% %PROCESSOR_ARCHITEW6432%"],
                         stdin=subprocess.DEVNULL, capture_output=True, check=True).stdout
    return b"AMD64" in out.upper()


def case_wine(info, _fake):
    doc, text = both(info)
    check(list(doc) == SECTIONS, f"sections {list(doc)}")
    windows = doc["windows"]
    # WOW64: a 32-bit tool in a 64-bit prefix; the 64-bit tool never.
    wow64 = prefix_is_64bit(info[0]) and pe_machine(info[1]) == 0x14C
    check(windows["wow64"] is wow64, f"windows.wow64 {windows['wow64']!r}, expected {wow64}")
    check(f"\n  wow64               {'yes' if wow64 else 'no'}\n" in "\n" + text, "text output's wow64")
    # The test prefix is Wine's default, Windows 7 SP1.
    check(windows["name"].startswith("Windows 7 Build 7601"), f"windows.name {windows['name']!r}")
    check("\n  name                Windows 7 Build 7601" in "\n" + text, "text output does not name Windows 7")
    check((windows["major"], windows["minor"], windows["build"]) == (6, 1, 7601), f"version {windows}")
    check(windows["nt"] is True and windows["win9x"] is False, f"family {windows}")
    check(windows["uefi"] is False, "Wine's firmware reads as UEFI")
    machine = doc["machine"]
    check(isinstance(machine["processor_count"], int) and machine["processor_count"] >= 1, f"machine {machine}")
    check(isinstance(machine["physical_memory"], int) and machine["physical_memory"] > 0, f"machine {machine}")
    check(doc["usb"] == [], f"Wine has no USB drives, yet usb is {doc['usb']!r}")
    # Wine's C: drive is a volume of its own, with C:\ as its first mount point.
    drives = [v for v in doc["volumes"] if v["mount_points"] and v["mount_points"][0] == "C:\\"]
    check(len(drives) == 1, f"volumes with C:\\: {doc['volumes']!r}")
    c = drives[0]
    check(c["volume_name"].startswith("\\\\?\\Volume{") and c["drive_type"] == "fixed", f"C: volume {c!r}")
    check(c["native_name"].startswith("\\Device\\HarddiskVolume"), f"C: volume {c!r}")
    check("\n    mount_points     C:\\\n" in text, "text output does not show the C: volume")
    # The facts of C: and Z: as Wine answers them: NTFS, no label, the drive letter as serial, the
    # host's figures for the folders behind the drives, no disk extents; C: holds the Windows folder.
    by_root = {v["mount_points"][0]: v for v in doc["volumes"] if v["mount_points"]}
    behind = {"C:\\": os.path.join(wine_prefix(info[0]), "drive_c"), "Z:\\": "/"}
    for root, serial in (("C:\\", "4300-0000"), ("Z:\\", "5A00-0000")):
        v = by_root.get(root)
        check(v is not None, f"no volume with {root}: {doc['volumes']!r}")
        check((v["file_system"], v["label"], v["serial_number"], v["read_only"]) == ("NTFS", "", serial, False),
              f"{root} facts {v!r}")
        # Wine's drives lie on no disk: their disk numbers are absent.
        check(v["disk_numbers"] is None and v["system"] is (root == "C:\\"), f"{root} extents or system {v!r}")
        host = os.statvfs(behind[root])
        near(v["total_bytes"], host.f_blocks * host.f_frsize, f"{root} total_bytes")
        near(v["free_bytes"], host.f_bavail * host.f_frsize, f"{root} free_bytes")
        # Wine answers the volume's free bytes with the caller's (the host's f_bavail, not f_bfree,
        # whose blocks reserved for root no Windows program may use).
        near(v["disk_free_bytes"], host.f_bavail * host.f_frsize, f"{root} disk_free_bytes")
    print(text)


def case_options(info, _fake):
    full, _ = both(info)
    for section in SECTIONS:
        doc, _ = both(info, ["--section", section])
        check(list(doc) == [section], f"--section {section} gave {list(doc)}")
        if section == "windows":
            check(doc[section] == full[section], f"--section {section} differs from the whole document")
    doc, _ = both(info, ["--section=usb", "--section", "windows"])
    check(list(doc) == ["windows", "usb"], f"two sections gave {list(doc)}")

    code, out, err = run(info, ["--help"])
    check(code == 0 and out.startswith(b"Usage: setupkit-info") and err == b"", f"--help: {code} {out!r} {err!r}")
    for args in (["--bogus"], ["--section", "disks"], ["--section"], ["--json", "-x"]):
        code, out, err = run(info, args)
        check(code == 2, f"{args}: exit {code}")
        check(out == b"", f"{args}: wrote {out!r}")
        check(b"Usage: setupkit-info" in err, f"{args}: no usage on the errors: {err!r}")


def case_awkward(_info, fake):
    doc, text = both(fake + ["awkward"])
    windows = doc["windows"]
    name = "Win\u00e9 \"Q\" C:\\x\ty\u0001 \u20ac \U0001F600 \ufffd!"
    check(windows["name"] == name, f"windows.name {windows['name']!r}")
    check(windows["service_pack"] == "Pack \u00e9\\\x7f", f"windows.service_pack {windows['service_pack']!r}")
    check((windows["comctl_major"], windows["comctl_minor"]) == (6, 16), "comctl version")
    machine = doc["machine"]
    expected = {
        "description": "2 x \"Fast\" CPU\\3 \u00e9\n, 3000 MHz, 16384 MB RAM",
        "processor_count": 2,
        "physical_memory": 1 << 34,
        "product_uuid": "uuid \"1\"",
        "board_manufacturer": "Caf\u00e9 \\ Co\u0001",  # blanks collapsed
        "board_product": "\u4e3b\u677f \U0001F680",  # outside every narrow code page
        "board_serial": None,  # "None" is no value
        "bios_version": "none",
        "bios_release_date": "05/23/2019",
        "rom_date": "05/23/19",
        "rom_stamp": "30352F32332F313900FC00",
    }
    for name, value in expected.items():
        check(machine[name] == value, f"machine.{name}: {machine[name]!r}, expected {value!r}")
    usb = doc["usb"]
    check(len(usb) == 2, f"usb {usb!r}")
    expected = {"number": 1, "name": "\\\\.\\PhysicalDrive1", "media": "removable", "vid": "0781", "pid": "5567",
                "revision": "0100", "serial": "SN\"\\\u0002\u00e9", "pci_vendor": "8086", "pci_device": "1E31",
                "pci_subsystem_vendor": "1028", "pci_subsystem_device": "0535", "pci_revision": "04",
                "mount_points": ["C:\\", "C:\\mnt \"\u20ac\"\\"], "volume_names": ["\\\\?\\Volume{\"q\"\t\u00e9}\\"],
                "size_bytes": 16008609792, "vendor": "San\"Disk\\", "product": "Cruzer \u00e9", "system": True}
    check(usb[0] == expected, f"usb[0] {usb[0]!r}")
    check(usb[1]["revision"] is None and usb[1]["media"] is None and usb[1]["vid"] == "ABCD", f"usb[1] {usb[1]!r}")
    check((usb[1]["mount_points"], usb[1]["size_bytes"], usb[1]["vendor"], usb[1]["system"]) == ([], None, None, False),
          f"usb[1] {usb[1]!r}")
    volumes = doc["volumes"]
    check(len(volumes) == 2, f"volumes {volumes!r}")
    check(volumes[0]["volume_name"] == "\\\\?\\Volume{\"q\"\t\u00e9}\\", f"volumes[0] {volumes[0]!r}")
    check(volumes[0]["mount_points"] == ["C:\\", "C:\\mnt \"\u20ac\"\\"], f"volumes[0] {volumes[0]!r}")
    check(volumes[0]["page_files"] == ["pagefile.sys"] and volumes[0]["device_path"] is None, f"{volumes[0]!r}")
    check(volumes[1]["native_name"] == "\\??\\C:\\w\ufffdrk", f"volumes[1] {volumes[1]!r}")
    check(volumes[1]["subst"] is True and volumes[1]["merged"] is True and volumes[1]["page_files"] == [],
          f"volumes[1] {volumes[1]!r}")
    facts = {k: volumes[0][k] for k in ("label", "file_system", "serial_number", "read_only", "total_bytes",
                                         "free_bytes", "disk_numbers", "system")}
    check(facts == {"label": "\"Stick\" \u00e9\t\ufffd", "file_system": "exFAT", "serial_number": "00C0-FFEE",
                    "read_only": True, "total_bytes": 16008609792, "free_bytes": 0, "disk_numbers": [1, 7],
                    "system": True}, f"volumes[0] facts {facts!r}")
    check(all(volumes[1][k] is None for k in ("label", "serial_number", "total_bytes", "disk_numbers")) and
          volumes[1]["system"] is False, f"volumes[1] facts {volumes[1]!r}")
    print(text)


def case_failing(_info, fake):
    doc, text = both(fake + ["failing"])
    check(list(doc) == SECTIONS, f"sections {list(doc)}")
    for section in ("windows", "machine"):
        absent = [name for name, value in doc[section].items() if value is not None]
        check(not absent, f"{section}: values {absent} present on a machine whose sources fail")
    check(doc["usb"] is None and doc["volumes"] is None, "list sections present")
    print(text)


def case_imports(info, _fake):
    # The x86-64 objdump reads the images of both builds.
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", info[1]], capture_output=True, text=True, check=True)
    names = sorted({line.split(":", 1)[1].strip().lower() for line in dump.stdout.splitlines()
                    if line.strip().startswith("DLL Name:")})
    own = {"kernel32.dll", "advapi32.dll", "user32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll"}
    check(names and set(names) <= own, f"imports {names}, beyond Windows' own {sorted(own)}")
    print("imports: " + " ".join(names))


def main():
    wine_run, info_exe, fake_exe, case = sys.argv[1:5]
    cases = {"wine": case_wine, "options": case_options, "awkward": case_awkward, "failing": case_failing,
             "imports": case_imports}
    cases[case]([wine_run, info_exe], [wine_run, fake_exe])
    print(f"info {case}: passed")


if __name__ == "__main__":
    main()
