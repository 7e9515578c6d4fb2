#!/usr/bin/env bash
# clang-tidy on the product sources that this working copy changes against main (committed or
# not), so that a finding shows before landing rather than in CI, where `./test.sh --tidy`
# checks every source. Run by the tidy_check test with its build folder's compile commands:
#   scripts/tidy-changed.sh BUILD_DIR
set -euo pipefail
build_dir=$1
cd "$(dirname "$0")/.."
tidy=$(command -v run-clang-tidy-14 || true)
if [ -z "$tidy" ] || ! git rev-parse -q --verify main >/dev/null 2>&1; then
    echo "tidy_check: skipped (no run-clang-tidy-14, or no main branch to compare with)"
    exit 0
fi
base=$(git merge-base main HEAD)
files=()
while IFS= read -r file; do
    # A header is checked through the source of the same name.
    [ "${file%.h}" != "$file" ] && file=${file%.h}.cpp
    [ -f "$file" ] && files+=("$PWD/$file")
done < <({ git diff --name-only "$base"; git ls-files --others --exclude-standard; } |
    grep -E '^(common|engine|filelist|batch|settings|cli|app)/.*\.(cpp|h)$' | sort -u)
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy_check: no product source changed against main"
    exit 0
fi
pattern=$(printf '%s$|' "${files[@]}")
exec "$tidy" -p "$build_dir" -quiet -j "$(nproc)" "(${pattern%|})"
