#!/usr/bin/env bash
# Mounts (or unmounts) the small volume that the quarantine tests fill up: a tmpfs of
# a few megabytes beside the tests, so a copy onto it runs out of room part way and
# moves onto it cross volumes. Mounting needs root (as the test runs on a fresh
# machine do); without it the script says so and the tests that need the volume name
# that constraint. The tests find the volume by its marker file.
#   SmallVolume.sh mount <folder>     SmallVolume.sh unmount <folder>
set -u
action=$1
folder=$2
release() {
  if mountpoint -q "$folder" 2>/dev/null; then umount "$folder"; fi
  rmdir "$folder" 2>/dev/null || true
}
case "$action" in
  mount)
    release  # left by a run that ended early
    mkdir -p "$folder"
    if mount -t tmpfs -o size=4m,mode=0777 qv-small-volume "$folder" 2>/dev/null; then
      touch "$folder/.qv-small-volume"
      echo "small volume mounted at $folder"
    else
      rmdir "$folder" 2>/dev/null || true
      echo "small volume not mounted (mounting needs root): the tests that fill a volume are skipped"
    fi
    ;;
  unmount)
    release
    ;;
  *)
    echo "usage: $0 mount|unmount <folder>" >&2
    exit 2
    ;;
esac
exit 0
