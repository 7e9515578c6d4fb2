#!/bin/sh
# Runs a test as the user nobody when the suite runs as root, so that the cases permission bits
# decide, which root passes by, are run too. As a normal user the test itself covers them.
# 77: skipped.
[ "$(id -u)" -eq 0 ] || exit 77
command -v runuser > /dev/null || exit 77
runuser -u nobody -- test -x "$1" || exit 77
exec runuser -u nobody -- "$@"
