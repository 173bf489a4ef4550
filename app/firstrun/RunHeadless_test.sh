#!/usr/bin/env bash
# scripts/run without a display, on a Wine prefix of its own made afresh: the
# program's first start. The run answers the first-run question, and its screenshot
# is the main window (its size as the helper measured it, larger than any question,
# and not flat), not the question. Run by ctest:   RunHeadless_test.sh BUILD_DIR
set -u -o pipefail
build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/run-headless-test"
prefix="$work/wineprefix"
shot="$build/screenshots/run_main_window.png"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Whatever an earlier run of this test left goes first.
[ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
rm -rf "$work" "$shot"
mkdir -p "$work"
trap '[ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$prefix"' EXIT

env -u DISPLAY -u WINEPREFIX -u WINEPATH -u QV_KEEP_DISPLAY QV_BUILD_DIR="$build" QV_WINEPREFIX="$prefix" \
  QV_RUN_BUILT=1 "$top/scripts/run" >"$work/run.out" 2>&1
rc=$?
cat "$work/run.out"
[ "$rc" = 0 ] || fail "scripts/run answered $rc"
grep -qx 'run: first run: the Threat Watch question was answered No' "$work/run.out" ||
  fail "the first-run question was not answered"
size=$(sed -n 's/^run: main window \([0-9]*x[0-9]*\)$/\1/p' "$work/run.out")
if [ ! -s "$shot" ]; then
  fail "no screenshot $shot"
else
  read -r width height colours < <(identify -format '%w %h %k\n' "$shot")
  [ "${width}x${height}" = "$size" ] || fail "the screenshot is ${width}x${height}, the main window $size"
  [ "$width" -ge 600 ] && [ "$height" -ge 400 ] || fail "the screenshot (${width}x${height}) is no main window"
  [ "$colours" -ge 16 ] || fail "the screenshot is flat ($colours colours)"
fi
[ "$failures" = 0 ] || exit 1
echo "scripts/run: the first run answered the question and showed the main window"
