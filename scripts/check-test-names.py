#!/usr/bin/env python3
"""Finds the files of the program that name two of the engine's tests.

Each test lives in files of its own and registers itself there; shared code reads the tests'
records and never names a test. The tests are read from their rows (model/*Row.cpp), so a new
test is checked as soon as its row exists. A file "names" a test when its code (comments aside: a comment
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

# The tests are the rows of the table of tests (model/*Row.cpp, `.name = "..."`); each is named
# by its name as a string and by the identifiers made of it ("page-touch": PageTouch...). Some
# tests' code uses further words for them, and some tests are made of others:
ALIASES = {
    "mlp": r"MissesInFlight",
    "loaded-latency": r"Loaded(?:Tab|Table|Chart|Settings|Curve)",
}
# A test whose name is a common word ("summary" is also a field of every file) is named by its
# identifiers and by its name as a whole string value only.
NAME_AS_VALUE = {"summary": r'"summary"\s*[,;)}]'}
# The file-name prefixes that make a file a test's own, beyond its identifier ("Mlp...").
OWNER_ALIASES = {
    "mlp": ("MissesInFlight",),
    "loaded-latency": ("Loaded",),
}
# What each test is made of: it runs these tests' engines as its stages.
MADE_OF = {
    "summary": {"latency-sweep", "bandwidth-sweep", "mlp", "numa"},
    "numa": {"latency-sweep", "bandwidth-sweep"},
    "loaded-latency": {"latency-sweep", "bandwidth-sweep"},
    "mlp": {"latency-sweep"},
    # The tab of the two sweeps, latency and bandwidth over block sizes side by side.
    "sweeps": {"latency-sweep", "bandwidth-sweep"},
}
# Files of a tab that is no test's alone.
EXTRA_OWNERS = {"sweeps": ("Sweeps",)}


def identifier_of(name):
    """'page-touch' -> 'PageTouch', 'mlp' -> 'Mlp'."""
    return "".join(part[:1].upper() + part[1:] for part in re.split(r"[^A-Za-z0-9]+", name))


def registered_tests(root):
    """The names of the engine's tests: rows of a file of their own (the main window's tests
    share one file of rows and are not engine tests)."""
    names = []
    folder = os.path.join(root, "model")
    for name in sorted(os.listdir(folder)):
        if not name.endswith("Row.cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            names += re.findall(r'\.name\s*=\s*"([^"]+)"', f.read())
    return names


def patterns_of(names):
    tests, owners = {}, {}
    for name in names:
        ident = identifier_of(name)
        as_value = NAME_AS_VALUE.get(name, '"' + re.escape(name) + '"')
        if name in NAME_AS_VALUE:
            # A common word: only identifiers that plainly name the test.
            ident_pattern = rf"(?:Run{ident}|{ident}(?:Tab|Table|Command|Picture|Settings|Run|Plan|Row))"
        else:
            ident_pattern = ident
        parts = [as_value, ident_pattern] + ([ALIASES[name]] if name in ALIASES else [])
        tests[name] = "|".join(parts)
        owners[name] = (ident,) + OWNER_ALIASES.get(name, ())
    owners.update(EXTRA_OWNERS)
    return tests, owners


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


TESTS, OWNERS = {}, {}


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
    tests, owners = patterns_of(registered_tests(root))
    TESTS.update(tests)
    OWNERS.update(owners)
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
