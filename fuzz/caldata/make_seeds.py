#!/usr/bin/env python3
"""Writes the seed corpus from the hand-written record fixtures.

Every fixture of the Partition class is a seed as it is; every fixture of
another top-level class becomes the one item of a partition whose group
carries the bare class name; one more partition holds an item of every
class under the registry's class-name texts. Run it after adding fixtures:
    fuzz/caldata/make_seeds.py
"""
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent.parent / "tests" / "caldata" / "fixtures"
CORPUS = HERE / "corpus"
SOURCES = HERE.parent.parent


def nested_classes():
    """The nested classes, as the record class list names them."""
    text = (SOURCES / "caldata" / "CalDataC" / "RecordClasses.h").read_text()
    listed = re.search(r"NestedRecordClasses = RecordList<([^>]*)>", text).group(1)
    return {name.strip() for name in listed.split(",")}


def registered_names():
    """Class-name texts of the registry, from the store's type table (its
    rows are in ConfigDataTypeTable.cpp and ConfigDataTypeRows*.cpp)."""
    names = {}
    for source in sorted((SOURCES / "dataserver" / "DataServer").glob("ConfigDataType*.cpp")):
        names.update(re.findall(r'classRow<CalDataC::(\w+)>\("([^"]+)"', source.read_text()))
    return names


NESTED = nested_classes()
REGISTERED = registered_names()


def fixtures(path):
    cases, current = [], None
    for line in path.read_text().splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "case":
            current = {"name": words[1], "bytes": b"", "ok": False}
            cases.append(current)
        elif words[0] == "bytes":
            current["bytes"] += bytes.fromhex("".join(words[1:]))
        elif words[0] == "read":
            current["ok"] = words[1] == "ok"
    return cases


def text(value):
    return struct.pack(">I", len(value)) + value


def partition(groups):
    out = bytes([2, 2, 2]) + struct.pack(">I", 5) + text(b"") + text(b"")
    out += struct.pack(">I", len(groups))
    for name, payloads in groups:
        out += text(name.encode()) + struct.pack(">I", len(payloads))
        for k, payload in enumerate(payloads):
            out += bytes([k, 0]) + text(payload) + struct.pack(">HB", 0x0102, k)
        out += text(b"")
    return out + text(b"")


def main():
    CORPUS.mkdir(exist_ok=True)
    mixed = []
    for path in sorted(FIXTURES.glob("*.txt")):
        name = path.stem
        if name in NESTED:
            continue
        for case in fixtures(path):
            seed = case["bytes"] if name == "Partition" else partition([(name, [case["bytes"]])])
            (CORPUS / f"{name}_{case['name']}.bin").write_bytes(seed)
            if case["ok"] and name in REGISTERED:
                mixed.append((REGISTERED[name], [case["bytes"]]))
    (CORPUS / "registered_classes.bin").write_bytes(partition(mixed))


if __name__ == "__main__":
    main()
