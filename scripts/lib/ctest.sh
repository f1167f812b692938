# Sourced by scripts/test and scripts/tsan. CI shows only the start and the end of a long log, and a
# failed test's output, printed where the test ended, falls in the middle: zorv_ctest prints it again
# at the end.
#   zorv_ctest BUILD_DIR CTEST_ARGS...
# runs ctest in BUILD_DIR; when it fails, prints the last 150 lines of each failed test's output
# and fails.
zorv_ctest() {
  local dir=$1
  shift
  if (cd "$dir" && ctest "$@"); then return 0; fi
  local log="$dir/Testing/Temporary/LastTest.log" failed="$dir/Testing/Temporary/LastTestsFailed.log" name
  if [ -f "$log" ] && [ -f "$failed" ]; then
    while IFS=: read -r _ name; do
      echo "==== $name: the end of its output ===="
      awk -v t="$name" '/^[0-9]+\/[0-9]+ Test: / && $NF == t { on = 1; next } on && /^<end of output>$/ { exit } on' \
        "$log" | tail -n 150
    done <"$failed"
  fi
  return 1
}
