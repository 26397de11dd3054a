#!/usr/bin/env bash
# Every program scripts/run starts from the build tree is where the build puts it: a
# program that moved to another folder would otherwise break the demo only on a fresh
# machine, after all the set-up.
# Usage: run_script_paths_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
script=$source_dir/scripts/run
paths=$(grep -o '\$bin/[A-Za-z0-9_./-]*' "$script" | sort -u | sed 's|^\$bin/||')
[ -n "$paths" ] || { echo "no \$bin/ paths found in $script" >&2; exit 1; }
missing=0
for path in $paths; do
    if [ ! -x "$build_dir/$path" ]; then
        echo "scripts/run starts $path, which the build does not make" >&2
        missing=1
    fi
done
exit $missing
