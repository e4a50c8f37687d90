#!/usr/bin/python3
"""Checks that every test of a Windows build runs on a lane of its own.

scripts/test.sh runs several Windows tests at once; each one must be added
with qp_windows_test (tests/CMakeLists.txt), which starts it through
scripts/test-lane and has CTest give it a lane (RESOURCE_GROUPS "lane"). A
test added otherwise would share whatever display and Wine server it found.
Tests labelled "early" run no Windows program and take no lane.

  check-test-lanes.py BUILD_DIR     exit 0, or 1 naming the tests without a lane
"""
import json
import os
import subprocess
import sys


def tests_without_lane(listing):
    missing = []
    for test in listing["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "early" in properties.get("LABELS", []):
            continue
        groups = properties.get("RESOURCE_GROUPS", [])
        on_lane = any(r.get(".type") == "lane" for g in groups for r in g.get("requirements", []))
        command = test.get("command") or [""]
        if not on_lane or os.path.basename(command[0]) != "test-lane":
            missing.append(test["name"])
    return missing


def main():
    build = sys.argv[1]
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
    if out.returncode != 0:
        sys.stderr.write("check-test-lanes: ctest could not list the tests: %s" % out.stderr)
        return 1
    missing = tests_without_lane(json.loads(out.stdout))
    if missing:
        sys.stderr.write("check-test-lanes: these tests are not added with qp_windows_test, so they have no lane"
                         " of their own: %s\n" % ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
