#!/usr/bin/python3
"""The lanes of scripts/test.sh: scripts/test-lane puts a test on the display
and Wine prefix of the lane CTest gave it (and ends the programs an earlier
test left there), scripts/check-test-lanes.py names the tests of a build that
would run without one (those labelled "early" need none), and make_test_ca.sh, shared by tests that run at once,
gives each the same whole set of certificates."""
import importlib.util
import os
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TEST_LANE = os.path.join(SOURCE_DIR, "scripts", "test-lane")
spec = importlib.util.spec_from_file_location("check_test_lanes",
                                              os.path.join(SOURCE_DIR, "scripts", "check-test-lanes.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

LANES = {"QP_LANE_0_DISPLAY": ":40", "QP_LANE_0_PREFIX": "/lanes/0/wineprefix",
         "QP_LANE_1_DISPLAY": ":41", "QP_LANE_1_PREFIX": "/lanes/1/wineprefix"}
SHOWN = ("DISPLAY", "WINEPREFIX", "QP_WINE_READY")


def lane_environment(extra):
    """What a command started by test-lane sees of SHOWN, and test-lane's exit code."""
    env = {k: v for k, v in os.environ.items() if k not in SHOWN and not k.startswith(("QP_LANE_", "CTEST_"))}
    env.update(DISPLAY=":7", WINEPREFIX="/own/prefix")
    env.update(extra)
    out = subprocess.run([TEST_LANE, "/usr/bin/env"], env=env, capture_output=True, text=True)
    seen = dict(line.split("=", 1) for line in out.stdout.splitlines() if line.split("=", 1)[0] in SHOWN)
    return out.returncode, seen


class TestLane(unittest.TestCase):
    def test_the_lane_given_by_ctest_chooses_display_and_prefix(self):
        cases = [
            ("lane 1 of 2", dict(LANES, CTEST_RESOURCE_GROUP_0_LANE="id:1,slots:1"),
             (0, {"DISPLAY": ":41", "WINEPREFIX": "/lanes/1/wineprefix", "QP_WINE_READY": "1"})),
            ("lane 0 of 2", dict(LANES, CTEST_RESOURCE_GROUP_0_LANE="id:0,slots:1"),
             (0, {"DISPLAY": ":40", "WINEPREFIX": "/lanes/0/wineprefix", "QP_WINE_READY": "1"})),
            ("ctest by hand: no lane", {}, (0, {"DISPLAY": ":7", "WINEPREFIX": "/own/prefix"})),
            ("a lane but no lanes set up", {"CTEST_RESOURCE_GROUP_0_LANE": "id:1,slots:1"},
             (0, {"DISPLAY": ":7", "WINEPREFIX": "/own/prefix"})),
            ("a lane test.sh did not set up", dict(LANES, CTEST_RESOURCE_GROUP_0_LANE="id:2,slots:1"), (125, {})),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                self.assertEqual(lane_environment(extra), expected)


class LeftOvers(unittest.TestCase):
    def test_what_an_earlier_test_left_on_the_lane_is_ended_and_nothing_else(self):
        def started(prefix, name):
            """A process as Wine starts them: its prefix in its environment, its name first."""
            p = subprocess.Popen(["bash", "-c", 'exec -a "$0" sleep 120', name], env=dict(os.environ, WINEPREFIX=prefix))
            self.addCleanup(lambda: (p.kill(), p.wait()))
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                with open("/proc/%d/cmdline" % p.pid, "rb") as f:
                    if f.read().startswith(name.encode()):
                        return p
                time.sleep(0.02)
            raise AssertionError("%s did not start" % name)

        left = started("/lanes/1/wineprefix", "/tmp/qp-msgboard-x/app/msgboard.exe")
        background = started("/lanes/1/wineprefix", "C:\\windows\\system32\\services.exe")
        other_lane = started("/lanes/0/wineprefix", "/tmp/qp-msgboard-y/app/msgboard.exe")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QP_LANE_", "CTEST_"))}
        env.update(LANES, CTEST_RESOURCE_GROUP_0_LANE="id:1,slots:1")
        out = subprocess.run([TEST_LANE, "true"], env=env, capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(left.wait(10), -9)
        self.assertIn("/tmp/qp-msgboard-x/app/msgboard.exe", out.stderr)
        self.assertIsNone(background.poll())
        self.assertIsNone(other_lane.poll())


def listing(*tests):
    """ctest --show-only=json-v1's shape, tests as (name, command, properties)."""
    return {"tests": [{"name": n, "command": c, "properties": [{"name": k, "value": v} for k, v in p.items()]}
                      for n, c, p in tests]}


ON_LANE = {"RESOURCE_GROUPS": [{"requirements": [{".type": "lane", "slots": 1}]}], "TIMEOUT": 300}


class CheckTestLanes(unittest.TestCase):
    def test_tests_without_a_lane_are_named(self):
        found = check.tests_without_lane(listing(
            ("on_lane", ["/src/scripts/test-lane", "/src/scripts/wine-run", "a.exe"], ON_LANE),
            ("no_group", ["/src/scripts/test-lane", "b.exe"], {"TIMEOUT": 300}),
            ("other_group", ["/src/scripts/test-lane", "c.exe"],
             {"RESOURCE_GROUPS": [{"requirements": [{".type": "gpu", "slots": 1}]}]}),
            ("not_through_test_lane", ["/src/scripts/wine-run", "d.exe"], ON_LANE),
            ("no_properties", ["/usr/bin/python3", "e.py"], {}),
            ("early", ["/usr/bin/nice", "-n", "10", "/usr/bin/python3", "f.py"], {"LABELS": ["early"]}),
            ("other_label", ["/usr/bin/python3", "g.py"], {"LABELS": ["slow"]}),
        ))
        self.assertEqual(found, ["no_group", "other_group", "not_through_test_lane", "no_properties", "other_label"])


class SharedCertificates(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qp-lanes-test-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_tests_starting_together_get_one_whole_set(self):
        folder = os.path.join(self.work, "certs")
        script = os.path.join(SOURCE_DIR, "tests", "servers", "make_test_ca.sh")
        runs = [subprocess.Popen(["bash", script, folder], stderr=subprocess.PIPE) for _ in range(4)]
        for run in runs:
            _, err = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, err)
        # Every certificate of the set is signed by the CA that ended up in the folder.
        names = ("server.pem", "wronghost.pem", "expired.pem")
        verified = subprocess.run(["openssl", "verify", "-no_check_time", "-CAfile", "ca.pem", *names],
                                  cwd=folder, capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertEqual(verified.stdout.splitlines(), ["%s: OK" % n for n in names])


if __name__ == "__main__":
    unittest.main()
