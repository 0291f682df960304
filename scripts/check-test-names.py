#!/usr/bin/env python3
"""Finds the files of the program that name two of the engine's tests.

Each test lives in files of its own and registers itself there; shared code reads the tests'
records and never names a test. A file "names" a test when its code (comments aside: a comment
may give a test as an example) holds the test's name as a string ("mlp") or an identifier made
of it (RunMlp, TMlpTab, MissesInFlight). A file belongs to a test when its name starts with the
test's (MlpTable.cpp, SummaryEstimate.cpp); it may name its own test and the tests its test is
made of (the summary runs the latency sweep, the bandwidth sweep, mlp and NUMA rows). Every
other file may name one test at most.

Usage: check-test-names.py ROOT [FOLDER...]   (default folders: the program's layers)
Exit 1 and a line per file when a file names two tests.
"""
import os
import re
import sys

TESTS = {
    "latency-sweep": r'"latency-sweep"|LatencySweep',
    "bandwidth-sweep": r'"bandwidth-sweep"|BandwidthSweep',
    "loaded-latency": r'"loaded-latency"|LoadedLatency|Loaded(?:Tab|Table|Chart|Settings|Curve)',
    "core-to-core": r'"core-to-core"|CoreToCore',
    "numa": r'"numa"|Numa',
    "mlp": r'"mlp"|Mlp|MissesInFlight',
    "summary": r'"summary"\s*[,;)}]|Summary(?:Tab|Table|Command|Picture|Settings|Run|Plan|Row)'
               r'|RunSummary',
}
# The file-name prefixes that make a file a test's own.
OWNERS = {
    "latency-sweep": ("LatencySweep",),
    "bandwidth-sweep": ("BandwidthSweep",),
    "loaded-latency": ("LoadedLatency", "Loaded"),
    "core-to-core": ("CoreToCore",),
    "numa": ("Numa",),
    "mlp": ("Mlp", "MissesInFlight"),
    "summary": ("Summary",),
    # The tab of the two sweeps, latency and bandwidth over block sizes side by side.
    "sweeps": ("Sweeps",),
}
# What each test is made of: it runs these tests' engines as its stages.
MADE_OF = {
    "summary": {"latency-sweep", "bandwidth-sweep", "mlp", "numa"},
    "numa": {"latency-sweep", "bandwidth-sweep"},
    "loaded-latency": {"latency-sweep", "bandwidth-sweep"},
    "mlp": {"latency-sweep"},
    "sweeps": {"latency-sweep", "bandwidth-sweep"},
}
LAYERS = ["app", "hierarchy", "resultfile", "widgets", "model", "common", "platform", "sysinfo"]
SUFFIXES = (".cpp", ".h", ".ui", ".in")


def code_of(text):
    """The text without its comments (C++ // and /* */, XML <!-- -->); strings are kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text.startswith("<!--", i):
            j = text.find("-->", i + 4)
            i = n if j < 0 else j + 3
        else:
            out.append(c)
            i += 1
    return "".join(out)


def owner_of(path):
    base = os.path.basename(path)
    for test, prefixes in OWNERS.items():
        if base.startswith(prefixes):
            return test
    return None


def named_tests(text):
    code = code_of(text)
    return {test for test, pattern in TESTS.items() if re.search(pattern, code)}


def offending(path, text):
    """The tests the file names beyond what it may: empty when it is fine."""
    named = named_tests(text)
    owner = owner_of(path)
    if owner:
        others = named - {owner} - MADE_OF.get(owner, set())
        return sorted(others)
    return sorted(named) if len(named) > 1 else []


def main(argv):
    root = argv[1] if len(argv) > 1 else "."
    folders = argv[2:] or LAYERS
    faults = []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES) or name == "CMakeLists.txt":
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    extra = offending(path, f.read())
                if extra:
                    faults.append(f"{os.path.relpath(path, root)}: names {', '.join(extra)}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-test-names: {len(faults)} files name tests that are not theirs; a test's "
              "name belongs in its own files, shared code reads the test's record")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
