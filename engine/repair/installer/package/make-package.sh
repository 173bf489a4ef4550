#!/usr/bin/env bash
# Makes the installer package of the deliverables in a folder:
#   make-package.sh OUT.msi WXS BINDIR PRODUCT MANUFACTURER FOLDER UPGRADECODE COMPONENTGUID VERSION
# The files the package names (its Source and SourceFile attributes) are taken from
# BINDIR into a folder of their own, the programs and libraries without their debug
# information and symbols (BINDIR keeps them for debugging), and wixl builds the
# package there. Then the custom actions get their places and types again (wixl puts
# every custom action after InstallFinalize and marks them for no impersonation), and
# the result is checked before it replaces OUT.msi. QV_STRIP names the strip tool.
set -euo pipefail
out=$1 wxs=$2 bin=$3 product=$4 manufacturer=$5 folder=$6 upgrade=$7 component=$8 version=$9
strip=${QV_STRIP:-x86_64-w64-mingw32-strip}
tmp="$out.part"
stage="$out.files"
rm -rf "$tmp" "$stage"
mkdir -p "$stage"
trap 'rm -rf "$stage"' EXIT
for file in $(grep -oE '(Source|SourceFile)="[^"]+"' "$wxs" | sed 's/^[A-Za-z]*="\(.*\)"$/\1/' | sort -u); do
  case $file in
    *.exe | *.dll) "$strip" --strip-all -o "$stage/$file" "$bin/$file" ;;
    *) cp "$bin/$file" "$stage/$file" ;;
  esac
done
if ! (cd "$stage" && wixl -a x64 -D "ProductName=$product" -D "Manufacturer=$manufacturer" -D "FolderName=$folder" \
        -D "UpgradeCode=$upgrade" -D "ComponentGuid=$component" -D "Version=$version" -o "$tmp" "$wxs") \
        >"$stage/wixl.log" 2>&1; then
  cat "$stage/wixl.log" >&2
  exit 1
fi
# Before anything is removed, and after the installation is over.
msibuild "$tmp" -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'QvMsiUninstall'"
msibuild "$tmp" -q "UPDATE InstallExecuteSequence SET Sequence = 6601 WHERE Action = 'QvMsiInstall'"
# A library from the Binary table, run at once, its answer checked.
msibuild "$tmp" -q "UPDATE CustomAction SET Type = 1 WHERE Action = 'QvMsiUninstall' OR Action = 'QvMsiInstall'"
sequence=$(msiinfo export "$tmp" InstallExecuteSequence | tr -d '\r')
actions=$(msiinfo export "$tmp" CustomAction | tr -d '\r')
grep -qx $'QvMsiUninstall\tInstalled\t1501' <<<"$sequence" || { echo "make-package: MsiUninstall misplaced" >&2; exit 1; }
grep -qx $'QvMsiInstall\tNOT REMOVE\t6601' <<<"$sequence" || { echo "make-package: MsiInstall misplaced" >&2; exit 1; }
[ "$(grep -c $'^QvMsi[A-Za-z]*\t1\tEngineActions\t' <<<"$actions")" = 2 ] || { echo "make-package: action types" >&2; exit 1; }
grep -q $'^ProgramShortcut\tProgramMenuFolder\t' < <(msiinfo export "$tmp" Shortcut | tr -d '\r') ||
  { echo "make-package: no Start menu shortcut" >&2; exit 1; }
mv -f "$tmp" "$out"
