"""Tests of scripts/check-function-length.py on small sources written for each case."""

import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-function-length.py"
_found = importlib.util.spec_from_file_location("check_function_length", SCRIPT)
checker = importlib.util.module_from_spec(_found)
_found.loader.exec_module(checker)


def lengths(source):
    """Every function of source with its counted length, by name."""
    found = checker.find_long_functions(textwrap.dedent(source), limit=0)
    return {name: length for _, name, length in found}


def body(lines):
    return "\n".join(f"    x += {k};" for k in range(lines))


class FunctionLengths(unittest.TestCase):
    # (case, source, {name: counted lines}); a body of n statements is n + 2 lines with its
    # braces.
    CASES = [
        ("plain function", "int F() {\n" + body(5) + "\n}\n", {"F": 7}),
        ("qualified member and namespace",
         "namespace a::b {\nvoid Chart::Draw(int x) const {\n" + body(3) + "\n}\n}\n",
         {"Chart::Draw": 5}),
        ("inline member of a class, after an access specifier",
         "class Widget : public Base {\npublic:\n    void Paint() override {\n" + body(2) +
         "\n    }\n    int field_{3};\n};\n", {"Widget::Paint": 4}),
        ("a table inside a function counts only its first line",
         "void T() {\n    static const std::vector<Row> rows = {\n        {1, 2},\n"
         "        {3, 4},\n    };\n    Row row{\n        5,\n    };\n    Use(rows);\n}\n",
         {"T": 5}),
        ("braces in strings, characters, comments and raw strings are not seen",
         'void S() {\n    const char* a = "}";\n    char b = \'{\';\n    // }\n'
         '    /* { */ auto c = R"x(})x";\n    int d = 1\'000;\n}\n', {"S": 7}),
        ("a lambda and a block are the function's own lines",
         "void L() {\n    auto f = [&](int y) {\n        return y;\n    };\n    if (x) {\n"
         "        f(1);\n    }\n    Call({1, 2});\n}\n", {"L": 9}),
        ("member initialisers in braces before the body",
         "Box::Box(int w) : width_{w}, parts_{1, 2} {\n" + body(2) + "\n}\n", {"Box::Box": 4}),
        ("only the first branch of an #if is read",
         "void P() {\n#if defined(A)\n    if (a) {\n#else\n    if (b) {\n#endif\n"
         "        x();\n    }\n}\n", {"P": 9}),
        ("a namespace-scope table and declarations are not functions",
         "namespace {\nconst std::vector<int> kTable = {\n" + "    1,\n" * 5 +
         "};\nvoid Declared(int x = {});\nstruct Point {\n    int x;\n};\n}\n", {}),
        ("operators are named",
         "bool operator==(const A& l, const A& r) {\n    return true;\n}\n",
         {"operator_sym": 3}),
    ]

    def test_cases(self):
        for case, source, expected in self.CASES:
            with self.subTest(case):
                self.assertEqual(lengths(source), expected)

    def test_only_functions_over_the_limit_are_reported_with_their_line(self):
        source = "void Short() {\n" + body(3) + "\n}\n\nvoid Long() {\n" + body(10) + "\n}\n"
        self.assertEqual(checker.find_long_functions(source, limit=10), [(7, "Long", 12)])


class Command(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = pathlib.Path(root) / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), root, "--limit", "4"],
                                  capture_output=True, text=True)

    def test_a_long_function_fails_with_its_place_and_name(self):
        done = self.run_on({"widgets/Chart.cpp": "\nvoid Chart::Draw() {\n" + body(5) + "\n}\n",
                            "hierarchy/Short.h": "inline int F() {\n    return 1;\n}\n"})
        self.assertEqual(done.returncode, 1)
        self.assertIn("widgets/Chart.cpp:2: Chart::Draw is 7 lines (limit 4)", done.stdout)
        self.assertNotIn("Short.h", done.stdout)

    def test_short_functions_and_other_directories_pass(self):
        done = self.run_on({"app/Main.cpp": "int main() {\n    return 0;\n}\n",
                            "tests/LongTest.cpp": "void T() {\n" + body(9) + "\n}\n"})
        self.assertEqual((done.returncode, done.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
