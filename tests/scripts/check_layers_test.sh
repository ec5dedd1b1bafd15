#!/usr/bin/env bash
# scripts/check-layers on small source trees made for each case, then on the repository itself:
# an include that points to a layer above or beside its own fails and is named; one that points
# downwards passes.
# Usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One case: a file of the tree that includes a header; expect "pass" or "fail".
run_case() {
  local file=$1 include=$2 expect=$3
  local tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree"
  for folder in base link config device app dialogs editor widgets cli; do
    mkdir -p "$tree/$folder"
    printf '#pragma once\n' >"$tree/$folder/x.h"
  done
  printf '// a case\n#include "%s"\n' "$include" >"$tree/$file"
  # A repository of its own, so that the check lists this tree's files and nothing around it.
  git -C "$tree" init -q
  local out status=0
  out=$("$check" "$tree" 2>&1) || status=$?
  if [ "$expect" = fail ]; then
    if [ $status -eq 0 ] || ! grep -q "^$file:2: .* may not include $include" <<<"$out"; then
      echo "FAIL: $file including $include should be refused by name; got status $status: $out"
      failures=$((failures + 1))
    fi
  elif [ $status -ne 0 ]; then
    echo "FAIL: $file including $include should pass; got: $out"
    failures=$((failures + 1))
  fi
}

# Inside the Qt program: widgets <- dialogs, editor (beside each other) <- app.
run_case dialogs/d.cpp app/x.h fail
run_case dialogs/d.h app/x.h fail
run_case editor/e.cpp app/x.h fail
run_case dialogs/d.cpp editor/x.h fail
run_case editor/e.cpp dialogs/x.h fail
run_case widgets/w.cpp dialogs/x.h fail
run_case widgets/w.cpp editor/x.h fail
run_case widgets/w.cpp app/x.h fail
run_case dialogs/d.cpp widgets/x.h pass
run_case editor/e.cpp widgets/x.h pass
run_case dialogs/d.cpp device/x.h pass
run_case app/a.cpp dialogs/x.h pass
run_case app/a.cpp editor/x.h pass
run_case app/a.cpp widgets/x.h pass
# The core below every front end, the CLI beside the Qt program.
run_case device/v.cpp widgets/x.h fail
run_case config/c.cpp device/x.h fail
run_case cli/c.cpp dialogs/x.h fail
run_case cli/c.cpp device/x.h pass

# The repository as it is.
if ! out=$("$check" "$source_dir" 2>&1); then
  echo "FAIL: the repository breaks its layers: $out"
  failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "check-layers: every case as expected"
exit $(( failures > 0 ))
