#!/usr/bin/env bash
# Adds up the results of CTest logs: each GoogleTest executable counts its own
# tests; any other CTest entry (a tool run, a fuzz smoke run) counts as one.
# A test executable that died before its summary counts as one failure.
set -uo pipefail
awk '
  /^[0-9]+\/[0-9]+ Test: /        { in_test = 1; gtest = 0; gp = 0; gf = 0; next }
  /^\[  PASSED  \] [0-9]+ test/   { gp = $4; gtest = 1 }
  /^\[  FAILED  \] [0-9]+ test/   { gf = $4; gtest = 1 }
  /^Test (Passed|Failed)\./       { ctest_ok = ($2 == "Passed.") }
  /^"[^"]+" end time:/ {
    if (!in_test) next
    if (gtest) { passed += gp; failed += gf; if (gf == 0 && !ctest_ok) failed += 1 }
    else if (ctest_ok) passed += 1; else failed += 1
    in_test = 0
  }
  END {
    printf "tests: %d passed, %d failed\n", passed, failed
    exit (failed > 0 || passed == 0) ? 1 : 0
  }
' "$@"
