#!/usr/bin/env python3
"""Reports every function whose body is longer than a limit (120 lines unless told).

Usage: check-function-length.py ROOT [--limit N] [--dirs DIR ...]

Scans the .cpp and .h files of hierarchy/, app/, resultfile/ and widgets/ under ROOT (or the
directories given) and prints `file:line: name is N lines (limit L)` for each function that
is too long; exits 1 if there is any, 0 if none.

What is counted:
  - A function is a definition at namespace or class scope (a lambda stored in a variable
    there counts too). Lambdas and local classes inside a function are part of it.
  - Its length is the lines from its opening brace to its closing brace, both included,
    less the lines inside brace-initialisers of variables: a data table such as
    `static const std::vector<Row> rows = {...};` or `Row row{...};` may be long. The lines
    after the initialiser's opening brace up to its closing brace do not count.
  - Comments, string and character literals are blanked first, so braces in them are not
    seen; preprocessor lines are dropped, and of an #if/#elif/#else only the first branch
    is read (the others repeat its braces).
"""

import argparse
import pathlib
import re
import sys

DEFAULT_DIRS = ("hierarchy", "app", "resultfile", "widgets")
DEFAULT_LIMIT = 120

# Words that start a statement whose brace opens code, not an initialiser.
BLOCK_WORDS = {"else", "do", "try", "return", "co_return", "throw", "class", "struct", "union",
               "enum", "namespace"}


def blank_literals_and_comments(text):
    """Returns text with comments and the insides of literals replaced by spaces; newlines
    stay where they were so that line numbers hold."""
    out = []
    i, n = 0, len(text)

    def blank(segment):
        return re.sub(r"[^\n]", " ", segment)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(blank(text[i:end]))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(blank(text[i:end]))
            i = end
        elif c == '"':
            start = i
            while start > 0 and re.match(r"\w", text[start - 1]):
                start -= 1
            if text[start:i] in ("R", "u8R", "uR", "UR", "LR"):
                open_paren = text.find("(", i)
                delimiter = text[i + 1:open_paren]
                close = text.find(")" + delimiter + '"', open_paren)
                end = n if close < 0 else close + len(delimiter) + 2
            else:
                end = i + 1
                while end < n and text[end] != '"' and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end = min(end + 1, n)
            out.append('"' + blank(text[i + 1:end - 1]) + '"')
            i = end
        elif c == "'":
            start = i
            while start > 0 and re.match(r"[\w']", text[start - 1]):
                start -= 1
            if start < i and text[start].isdigit():  # a digit separator: 1'000'000
                out.append(c)
                i += 1
                continue
            end = i + 1
            while end < n and text[end] != "'" and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            out.append("'" + blank(text[i + 1:end - 1]) + "'")
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def drop_preprocessor(text):
    """Blanks preprocessor lines and every #if's branches after its first."""
    lines = text.split("\n")
    skipping = []  # per open #if: whether its current branch is dropped
    continued = False
    for k, line in enumerate(lines):
        directive = continued or line.lstrip().startswith("#")
        if directive:
            if not continued:
                word = re.match(r"\s*#\s*(\w*)", line).group(1)
                if word in ("if", "ifdef", "ifndef"):
                    skipping.append(False)
                elif word in ("elif", "else") and skipping:
                    skipping[-1] = True
                elif word == "endif" and skipping:
                    skipping.pop()
            continued = line.rstrip().endswith("\\")
        if directive or any(skipping):
            lines[k] = ""
    return "\n".join(lines)


def strip_attributes(statement):
    statement = re.sub(r"\[\[.*?\]\]", " ", statement)
    for word in ("alignas", "__attribute__", "__declspec", "decltype", "noexcept"):
        while True:
            m = re.search(r"\b" + word + r"\s*\(", statement)
            if not m:
                break
            end = matching_paren(statement, m.end() - 1)
            statement = statement[:m.start()] + " " + statement[end + 1:]
    return statement


def strip_templates(statement):
    """Removes `template <...>` heads (their `class`/`typename` are not a class)."""
    while True:
        m = re.search(r"\btemplate\s*<", statement)
        if not m:
            return statement
        depth, k = 0, m.end() - 1
        while k < len(statement):
            depth += {"<": 1, ">": -1}.get(statement[k], 0)
            if depth == 0:
                break
            k += 1
        statement = statement[:m.start()] + " " + statement[k + 1:]


def matching_paren(text, open_index):
    depth = 0
    for k in range(open_index, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return len(text) - 1


def paren_depth(statement):
    return statement.count("(") - statement.count(")")


def assignment_before_call(statement):
    """The index of an `=` (not ==, <=, >=, !=) that comes before any `(`, or -1."""
    for m in re.finditer(r"(?<![=<>!])=(?!=)|\(", statement):
        return m.start() if m.group(0) == "=" else -1
    return -1


def normalise_operators(statement):
    statement = re.sub(r"\boperator\s*\(\s*\)", "operator_call", statement)
    return re.sub(r"\boperator\s*(?:[^\w\s(]+|new|delete)(?:\s*\[\s*\])?", "operator_sym",
                  statement)


def opens_variable_initialiser(statement):
    """Whether a brace after `statement` (inside a function) opens a variable's initialiser."""
    s = statement.strip()
    if not s or paren_depth(s) != 0:
        return False
    first = re.match(r"\w*", s).group(0)
    if first in BLOCK_WORDS or first in ("case", "default", "if", "for", "while", "switch"):
        return False
    eq = assignment_before_call(s)
    if eq >= 0:
        return not s[eq + 1:].lstrip().startswith("[")  # a lambda is code
    return "(" not in s and re.search(r"[\w>]$", s) is not None


def classify_at_scope(statement):
    """What a brace after `statement` opens at namespace or class scope: 'namespace',
    'class', 'function', 'member-init' (a brace in a constructor's initialiser list) or
    'data'. Returns (kind, name)."""
    s = normalise_operators(strip_attributes(statement))
    if re.search(r"\bnamespace\b[\w\s:]*$", s) or re.search(r'\bextern\s*""\s*$', s):
        m = re.search(r"\bnamespace\s+([\w:]+)\s*$", s)
        return "namespace", m.group(1) if m else ""
    if paren_depth(s) != 0:
        return "data", ""  # an argument or default value: part of an expression
    s = strip_templates(s)
    eq = assignment_before_call(s)
    if eq >= 0:
        if s[eq + 1:].lstrip().startswith("["):
            m = re.search(r"(\w+)\s*$", s[:eq])
            return "function", m.group(1) if m else "lambda"
        return "data", ""
    m = re.search(r"\b(class|struct|union|enum)\b(.*)$", s, re.S)
    if m and "(" not in m.group(2) and ")" not in m.group(2):
        name = re.match(r"\s*(?:class\s+|struct\s+)?(\w+)", m.group(2))
        return "class", name.group(1) if name else ""
    if "(" not in s:
        return "data", ""
    call = s.index("(")
    close = matching_paren(s, call)
    after = s[close + 1:]
    if re.search(r"(?<!:):(?!:)", after) and re.search(r"[\w>]\s*$", s):
        return "member-init", ""
    name = re.search(r"(~?[\w:]+(?:<[^()]*>)?)\s*$", s[:call])
    return "function", name.group(1) if name else "?"


def find_long_functions(text, limit=DEFAULT_LIMIT):
    """Returns [(line, name, length)] of functions in C++ source `text` longer than `limit`."""
    code = drop_preprocessor(blank_literals_and_comments(text))
    line_of = []
    line = 1
    for c in code:
        line_of.append(line)
        if c == "\n":
            line += 1
    found = []

    def skip_braces(i):
        """From an opening brace at i, returns the index of its closing brace."""
        depth = 0
        for k in range(i, len(code)):
            if code[k] == "{":
                depth += 1
            elif code[k] == "}":
                depth -= 1
                if depth == 0:
                    return k
        return len(code) - 1

    def read_function(i):
        """Reads a body from its brace at i; returns (closing index, uncounted lines)."""
        uncounted = 0
        statements = [""]  # one per open block
        k = i + 1
        while k < len(code):
            c = code[k]
            if c == "{":
                if opens_variable_initialiser(statements[-1]):
                    close = skip_braces(k)
                    uncounted += line_of[close] - line_of[k]
                    statements[-1] += "{}"
                    k = close + 1
                    continue
                statements.append("")
            elif c == "}":
                if len(statements) == 1:
                    return k, uncounted
                statements.pop()
                statements[-1] = ""
            elif c == ";" and paren_depth(statements[-1]) == 0:
                statements[-1] = ""
            else:
                statements[-1] += c
            k += 1
        return len(code) - 1, uncounted

    def read_scope(i, prefix):
        """Reads a namespace or class body from i; returns the index after its closing brace."""
        statement = ""
        k = i
        while k < len(code):
            c = code[k]
            if c == "{":
                kind, name = classify_at_scope(statement)
                if kind == "namespace" or kind == "class":
                    inner = prefix + [name] if kind == "class" and name else prefix
                    k = read_scope(k + 1, inner)
                    statement = ""
                    continue
                if kind == "function":
                    close, uncounted = read_function(k)
                    length = line_of[close] - line_of[k] + 1 - uncounted
                    if length > limit:
                        qualified = "::".join(prefix + [name]) if prefix else name
                        found.append((line_of[k], qualified, length))
                    statement = ""
                    k = close + 1
                    continue
                close = skip_braces(k)
                statement += "{}"
                k = close + 1
                continue
            if c == "}":
                return k + 1
            if c == ";" and paren_depth(statement) == 0:
                statement = ""
            elif c == ":" and re.search(r"\b(public|protected|private|signals|slots)\s*$",
                                        statement):
                statement = ""
            else:
                statement += c
            k += 1
        return k

    read_scope(0, [])
    return found


def source_files(root, dirs):
    for d in dirs:
        base = root / d
        if base.is_dir():
            for path in sorted(base.rglob("*")):
                if path.suffix in (".cpp", ".h") and path.is_file():
                    yield path


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", type=pathlib.Path)
    parser.add_argument("--limit", type=int, default=DEFAULT_LIMIT)
    parser.add_argument("--dirs", nargs="+", default=list(DEFAULT_DIRS))
    args = parser.parse_args(argv)
    failures = 0
    for path in source_files(args.root, args.dirs):
        text = path.read_text(encoding="utf-8", errors="replace")
        for line, name, length in find_long_functions(text, args.limit):
            print(f"{path.relative_to(args.root)}:{line}: {name} is {length} lines "
                  f"(limit {args.limit})")
            failures += 1
    if failures:
        print(f"{failures} function(s) longer than {args.limit} lines")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
