# Sourced (with .) by the tests of the scripts (scripts/*_test.sh): a
# folder of their own ($work, removed when the test ends), and check, which
# counts a case as passed when its command succeeds and names it when not;
# checks_done ends the test with the count, failed if any case failed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # WHAT COMMAND...
  what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
