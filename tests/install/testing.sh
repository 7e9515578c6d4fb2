# Shared by the install and package tests: a scratch folder removed on exit, and failures counted
# so that one run reports all of them.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Ends the test: 0, saying $1, when nothing failed.
finish() {
    [ "$failures" -eq 0 ] && echo "$1"
    exit $((failures > 0))
}
