#!/bin/sh
# run_test_area_check.sh WRAPPER - runs the area wrapper over stand-in
# binaries (sh -c scripts printing GoogleTest's summary lines) and checks the
# exit status CTest judges the area by.
wrapper=$1
fails=0
check() {   # want, why, script
    sh "$wrapper" sh -c "$3" >/dev/null 2>&1
    got=$?
    if [ "$got" -ne "$1" ]; then
        echo "FAIL: $2: exit $got, want $1"
        fails=1
    fi
}
check 0 "all passed" 'echo "[  PASSED  ] 3 tests."; exit 0'
check 77 "one skipped, none failed" 'echo "[  PASSED  ] 2 tests."; echo "[  SKIPPED ] 1 test, listed below:"; exit 0'
check 1 "one failed beside a skip" 'echo "[  SKIPPED ] 1 test, listed below:"; echo "[  FAILED  ] 1 test, listed below:"; exit 1'
check 1 "one failed" 'echo "[  FAILED  ] 1 test, listed below:"; exit 1'
check 134 "the binary crashed" 'echo "[  SKIPPED ] A.B (0 ms)"; exit 134'
check 0 "the word inside a line is no skip" 'echo "note: [  SKIPPED ] is only a summary word here"; exit 0'
out=$(sh "$wrapper" sh -c 'echo visible-output; exit 0')
[ "$out" = "visible-output" ] || { echo "FAIL: the binary's output was not passed on: '$out'"; fails=1; }
[ "$fails" -eq 0 ] && echo "all verdicts as expected"
exit "$fails"
