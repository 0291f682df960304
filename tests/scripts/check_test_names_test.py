#!/usr/bin/env python3
"""The cases of check-test-names.py: what counts as naming a test, and which files may."""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FOUND = importlib.util.spec_from_file_location(
    "check_test_names", os.path.join(HERE, "..", "..", "scripts", "check-test-names.py"))
names = importlib.util.module_from_spec(FOUND)
FOUND.loader.exec_module(names)
ROOT = os.path.join(HERE, "..", "..")
TESTS, OWNERS = names.patterns_of(names.registered_tests(ROOT))
names.TESTS.update(TESTS)
names.OWNERS.update(OWNERS)


class NamedTests(unittest.TestCase):
    def test_strings_and_identifiers_name_a_test(self):
        cases = [
            ('const char* t = "mlp";', {"mlp"}),
            ("h::RunMlp(s);", {"mlp"}),
            ("MissesInFlightExplanation", {"mlp"}),
            ("std::unique_ptr<TNumaTab> t;", {"numa"}),
            ('if (Result.test == "summary")', {"summary"}),
            ('document["summary"] = R.summary;', set()),  # a field of every file
            ("RunLatencySweep(); RunBandwidthSweep();", {"latency-sweep", "bandwidth-sweep"}),
            ("PrintLoadedTable", {"loaded-latency"}),
        ]
        for text, tests in cases:
            self.assertEqual(names.named_tests(text), tests, text)

    def test_comments_are_left_out_and_strings_kept(self):
        self.assertEqual(names.named_tests('// like "mlp" or "numa"\nint x;'), set())
        self.assertEqual(names.named_tests('/* RunMlp,\n RunNuma */'), set())
        self.assertEqual(names.named_tests('<!-- tabNuma --><widget name="tabMlp"/>'), {"mlp"})
        self.assertEqual(names.named_tests('const char* u = "http://x"; RunNuma();'), {"numa"})


class TheTestsAreTheRows(unittest.TestCase):
    def test_every_engine_test_is_read_from_its_row(self):
        self.assertEqual(sorted(TESTS), ["bandwidth-sweep", "core-to-core", "latency-sweep",
                                         "loaded-latency", "mlp", "numa", "summary"])

    def test_a_new_rows_name_and_identifier_are_known_at_once(self):
        tests, owners = names.patterns_of(["page-touch"])
        self.assertEqual(owners["page-touch"], ("PageTouch",))
        self.assertRegex('Run("page-touch")', tests["page-touch"])
        self.assertRegex("RunPageTouch(s);", tests["page-touch"])
        self.assertNotRegex("pages touched", tests["page-touch"])


class WhoMayNameThem(unittest.TestCase):
    def test_a_shared_file_names_one_test_at_most(self):
        self.assertEqual(names.offending("app/Window.cpp", 'Make("mlp"); Make("numa");'),
                         ["mlp", "numa"])
        self.assertEqual(names.offending("app/Window.cpp", 'Make("mlp");'), [])

    def test_a_tests_own_file_may_name_what_it_is_made_of(self):
        summary = "RunLatencySweep(); RunBandwidthSweep(); RunMlp(); RunSummary();"
        self.assertEqual(names.offending("hierarchy/SummaryEstimate.cpp", summary), [])
        self.assertEqual(names.offending("hierarchy/MlpTable.cpp", "RunMlp(); RunNuma();"),
                         ["numa"])
        self.assertEqual(names.offending("app/SweepsTab.cpp",
                                         '"latency-sweep" "bandwidth-sweep"'), [])


if __name__ == "__main__":
    unittest.main()
