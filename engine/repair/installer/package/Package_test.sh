#!/usr/bin/env bash
# The installer packages end to end under Wine.
#
# The test package, for a product named "Q [x] $y" by "Acme [Labs]" in the folder
# "Q } [x] $y": install (files, the engine service registered and running, the custom
# action's log, the driver put back after an upgrade), the remove half of an upgrade
# (the components stay and are recorded), and the removal (files and service gone, the
# LSP identity file removed, exit code 0). Its programs and libraries carry no debug
# information.
#
# The product's own package, removed while its program runs: once with the main window
# showing, once at the first start while the program asks its first-run question. The
# program ends either way, nothing of it stays in its folder, and its start-up entry,
# its Start menu shortcut and the engine service are gone.
#
# Every removal stops the engine service and waits for its process to end by itself
# before the files go, as the custom action's log says.
#
# Wine reports a failed custom action as a success, so every step is judged by what it
# left behind, never by msiexec's answer alone. The test programs' WINEPATH is not
# used: the installer must find TCL.dll on its own. Every wait and stop is scoped to
# this build's Wine prefix. The installer's verbose logs and the programs' output of
# the last run stay in BUILD_DIR/installer_package_test. Run by ctest after
# scripts/test has prepared the prefix:
#   Package_test.sh BUILD_DIR
set -u -o pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
export QV_BUILD_DIR=$build QV_WINEPREFIX=${WINEPREFIX:-}
source "$top/scripts/wine-env"
unset WINEPATH
package="$build/tests/QvHostilePackage.msi"
product='Q [x] $y'
service=QuellivarnoSrv
upgrade_code='{6F1D2D3C-57A4-4F43-9A57-0C0A0D2E5A10}'
work=$(mktemp -d)
# The installer's verbose logs and the programs' output of the last run stay here.
evidence="$build/installer_package_test"
rm -rf "$evidence"
mkdir -p "$evidence"
failures=0
program_pid=
settings_key='HKCU\Software\Quellivarno'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The program leaves the test's Wine prefix as it was: its settings come back, and a
# program started here never outlives the test.
end_test() {
  local pid
  for pid in $(qv_prefix_pids 'Quellivarno\\Quellivarno\.exe'); do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$program_pid" ] && wait "$program_pid" 2>/dev/null
  wine reg delete "$settings_key" /f >/dev/null 2>&1
  [ -s "$work/settings.reg" ] && wine reg import "$(winepath -w "$work/settings.reg")" >/dev/null 2>&1
  rm -rf "$work"
}
trap end_test EXIT

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
win() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
wine_reg() { wine reg "$@" 2>/dev/null | tr -d '\r'; }

folder="$WINEPREFIX/drive_c/Program Files/Q } [x] \$y"
status_key="HKLM\\SOFTWARE\\Installer\\$product"
appdata_log_dir() {  # [product]
  local appdata
  appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  winepath -u "$appdata\\${1:-$product}\\Log" 2>/dev/null
}
# The lines our custom actions wrote since the test began.
action_log() { cat "$(appdata_log_dir)"/*.log 2>/dev/null; }
# The lines the custom actions of a product wrote since the mark (each run writes a
# log file of its own).
mark_log() { touch "$work/log-mark"; }
log_since_mark() {  # product
  find "$(appdata_log_dir "$1")" -name '*.log' -newer "$work/log-mark" -exec cat {} + 2>/dev/null | tr -d '\r'
}
# The removal stopped the engine service and waited for its process to end before the
# files went: a service reports its stopped state before its process has ended.
check_service_stop() {  # step product
  local lines
  lines=$(log_since_mark "$2")
  grep -qF "Stopping the service $service (process " <<<"$lines" ||
    fail "$1: MsiUninstall did not stop the service: $(grep -F 'service' <<<"$lines" | tr '\n' ' ')"
  grep -qE "The process [0-9]+ of the service $service has ended" <<<"$lines" ||
    fail "$1: the service's process did not end by itself: $(grep -F 'process' <<<"$lines" | tr '\n' ' ')"
  [ -z "$(qv_prefix_pids 'Program Files\\[^\\]*\\Quellivarno\.Srv\.exe')" ] || fail "$1: the service's process still runs"
}
service_state() {
  wine sc query "$service" 2>/dev/null | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' | tr -d '\r'
}
msi() {  # msiexec with a verbose log of its own; its answer is printed, not trusted
  local step=$1 log="$evidence/$1.log" answer attempt
  shift
  # msiexec writes its log first thing: none at all means Wine did not start it. That
  # step is run once more, after any running msiexec ended, and named, as
  # scripts/wine-exec does for test programs.
  for attempt in 1 2; do
    wine msiexec "$@" /qn /l*v "$(win "$log")" >/dev/null 2>&1
    answer=$?
    [ -s "$log" ] || [ "$attempt" = 2 ] && break
    echo "installer_package_test: msiexec ($step) left no log, answer $answer" >>"$build/wine-start-retries.txt"
    for _ in $(seq 30); do [ -n "$(qv_prefix_pids 'msiexec')" ] || break; sleep 1; done
  done
  echo "$answer"
}

# Nothing of an earlier run may be left.
[ -d "$folder" ] && msi cleanup /x "$(win "$package")" >/dev/null
[ -n "$(service_state)" ] && { wine sc stop $service >/dev/null 2>&1; wine sc delete $service >/dev/null 2>&1; }
rm -rf "$folder" "$(appdata_log_dir)"
wine_reg delete "$status_key" /f >/dev/null

# 1. Installation after the remove half of an upgrade that found the driver.
wine_reg add "$status_key" /v WasDriverInstalled /t REG_DWORD /d 1 /f >/dev/null
msi install /i "$(win "$package")" >/dev/null
for file in Quellivarno.exe Dunmareler.dll TCL.dll DataBase.ref DataBase.ref.sig Quellivarno.Srv.exe; do
  [ -f "$folder/$file" ] || fail "install: $file missing"
done
[ "$(service_state)" = RUNNING ] || fail "install: service $service is '$(service_state)', not RUNNING"
binpath=$(wine_reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" /v ImagePath)
case "$binpath" in *'Q } [x] $y\Quellivarno.Srv.exe'*) ;; *) fail "install: service path '$binpath'" ;; esac
action_log | grep -qF "Install Location: C:\\Program Files\\Q } [x] \$y\\" || fail "install: MsiInstall did not run"
action_log | grep -qF "Installing the driver." || fail "install: the driver was not put back"
wine_reg query "$status_key" >/dev/null && fail "install: the status key is still there"

# 2. The remove half of an upgrade: components are recorded and stay.
echo identity >"$folder/id.info"
mark_log
answer=$(msi upgrade /x "$(win "$package")" "UPGRADINGPRODUCTCODE=$upgrade_code")
[ "$answer" = 0 ] || fail "upgrade: msiexec answered $answer"
check_service_stop upgrade "$product"
action_log | grep -qF "Performing the remove portion of an upgrade." || fail "upgrade: MsiUninstall did not record"
[ -f "$folder/id.info" ] || fail "upgrade: the LSP identity file was removed"
wine_reg query "$status_key" /v WasDriverInstalled | grep -q REG_DWORD || fail "upgrade: no status record"
[ -f "$folder/Quellivarno.exe" ] && fail "upgrade: the old files stayed"

# 3. Installation again, then the removal of the whole product.
answer=$(msi reinstall /i "$(win "$package")")
[ "$(service_state)" = RUNNING ] || fail "reinstall: service is '$(service_state)' (msiexec answered $answer)"
wine_reg query "$status_key" >/dev/null && fail "reinstall: the status key is still there"
echo identity >"$folder/id.info"
mark_log
answer=$(msi uninstall /x "$(win "$package")")
[ "$answer" = 0 ] || fail "uninstall: msiexec answered $answer"
check_service_stop uninstall "$product"
for file in Quellivarno.exe Dunmareler.dll TCL.dll DataBase.ref DataBase.ref.sig Quellivarno.Srv.exe id.info; do
  [ -e "$folder/$file" ] && fail "uninstall: $file is still there"
done
[ -z "$(service_state)" ] || fail "uninstall: service $service is still registered ($(service_state))"
action_log | grep -qF "Removing id.info" || fail "uninstall: MsiUninstall did not remove id.info"

# 4. The packages hold programs and libraries without debug information.
for msi_file in "$package" "$build/bin/Quellivarno.msi"; do
  rm -rf "$work/files"
  mkdir -p "$work/files"
  msiextract -C "$work/files" "$msi_file" >/dev/null || fail "$(basename "$msi_file"): not extracted"
  count=0
  while IFS= read -r -d '' binary; do
    count=$((count + 1))
    sections=$(x86_64-w64-mingw32-objdump -h "$binary" | awk '$2 ~ /^\.debug/ {print $2}' | tr '\n' ' ')
    [ -z "$sections" ] || fail "$(basename "$msi_file"): $(basename "$binary") carries $sections"
  done < <(find "$work/files" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [ "$count" = 4 ] || fail "$(basename "$msi_file"): $count programs and libraries, not 4"
done

# 5. The product's own package removed while its program runs.
real_package="$build/bin/Quellivarno.msi"
real_folder="$WINEPREFIX/drive_c/Program Files/Quellivarno"
program="C:\\Program Files\\Quellivarno\\Quellivarno.exe"
first_run="$(win "$build/tests/QvFirstRun.exe")"
wine reg export "$settings_key" "$(win "$work/settings.reg")" /y >/dev/null 2>&1 || rm -f "$work/settings.reg"
shortcut() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Quellivarno.lnk' 2>/dev/null | head -1; }
start_program() {
  wine "$program" >"$evidence/program-$1.out" 2>&1 &
  program_pid=$!
}
# Removes the product while the program runs and checks that nothing of it is left.
remove_while_running() {
  local step=$1 answer rest
  mark_log
  answer=$(msi "$step" /x "$(win "$real_package")")
  [ "$answer" = 0 ] || fail "$step: msiexec answered $answer"
  check_service_stop "$step" Quellivarno
  [ -z "$(qv_prefix_pids 'Quellivarno\\Quellivarno\.exe')" ] || fail "$step: the program still runs"
  wait "$program_pid" 2>/dev/null
  program_pid=
  rest=$(ls -A "$real_folder" 2>/dev/null)
  [ -z "$rest" ] || fail "$step: left in the program's folder: $rest"
  [ -z "$(service_state)" ] || fail "$step: service $service is still registered ($(service_state))"
  [ -z "$(shortcut)" ] || fail "$step: the Start menu shortcut is still there"
  wine_reg query "$run_key" /v Quellivarno >/dev/null && fail "$step: the start-up entry is still there"
}
[ -d "$real_folder" ] && msi real-cleanup /x "$(win "$real_package")" >/dev/null
answer=$(msi real-install /i "$(win "$real_package")")
[ "$(service_state)" = RUNNING ] || fail "real install: service is '$(service_state)' (msiexec answered $answer)"
[ -n "$(shortcut)" ] || fail "real install: no Start menu shortcut"
# With the main window showing: the program writes its start-up entry and quits when asked.
start_program main
if wine "$first_run" Quellivarno.exe Quellivarno 120 answer >"$evidence/first-run.out" 2>&1; then
  wine_reg query "$run_key" /v Quellivarno | grep -qF "$program" || fail "main window: no start-up entry"
else
  fail "main window: $(tr -d '\r' <"$evidence/first-run.out")"
fi
remove_while_running main-window
# At the first start, the first-run question showing: the program cannot take the
# request and is ended after the wait.
wine reg delete "$settings_key\\Quellivarno\\Settings" /v ScanUpload /f >/dev/null 2>&1
answer=$(msi real-install-again /i "$(win "$real_package")")
start_program question
wine "$first_run" Quellivarno.exe Quellivarno 120 question >"$evidence/question.out" 2>&1 ||
  fail "first run: $(tr -d '\r' <"$evidence/question.out")"
remove_while_running first-run-question

if [ "$failures" -ne 0 ]; then
  echo "--- custom action log"; action_log | tail -40
  for log in "$evidence"/*.log; do echo "--- $log"; grep -a -i 'QvMsi\|error\|fail' "$log" | head -20; done
  exit 1
fi
echo "installer packages: install, upgrade's remove half, removal also while the program runs, no debug information"
