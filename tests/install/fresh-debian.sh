#!/usr/bin/env bash
# The README's two commands on a fresh machine: a minimal Debian 12 root
# (debootstrap --variant=minbase bookworm, nothing else installed) gets the
# tracked files of this checkout and the host's apt sources, and runs, as
# root, `scripts/demo`, the README's capture section after it, and then
# `scripts/test` (quick: linux and windows).
# It passes only when both end 0, the demo printed the delay and match of
# both directions and the tests' last line says 0 failed.
#
#   tests/install/fresh-debian.sh [WORK_DIR]
#
# WORK_DIR (default build-fresh-debian in the checkout) keeps the bare root
# as base.tar, so a second run skips debootstrap, and the logs demo.log and
# test.log. Needs root (chroot and mounts) and about 3 GB of disk while it
# runs. The root is unmounted and removed on every exit, Ctrl-C included.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mkdir -p "${1:-$ROOT/build-fresh-debian}" && cd "${1:-$ROOT/build-fresh-debian}" && pwd -P)
BASE=$WORK/base.tar
CHROOT=$WORK/root
SUITE=bookworm

say() { printf '  fresh-debian: %s\n' "$*"; }
die() { printf '\nFAILED: fresh-debian: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (chroot, mount)"
command -v git >/dev/null || die "needs git to list the tracked files"

# The mirror that the host's own apt sources name, so that the root reaches
# the same archive as the host does.
host_mirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f")
    [ -z "$uri" ] || { printf '%s\n' "$uri"; return 0; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f")
    [ -z "$uri" ] || { printf '%s\n' "$uri"; return 0; }
  done
  return 1
}

MOUNTS=(dev dev/pts proc sys)
unmount_all() {
  local i m
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do
    m=$CHROOT/${MOUNTS[i]}
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" 2>/dev/null || umount -l "$m"; fi
  done
}
# Removes the root only when nothing is mounted in it any more: a bind
# mount of the host's /dev must never be deleted through.
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  # The programs the run left behind in the root (a Wine server, say).
  local pids
  pids=$(for p in /proc/[0-9]*; do
           [ "$(readlink "$p/root" 2>/dev/null)" = "$CHROOT" ] && echo "${p#/proc/}"
         done || true)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  unmount_all
  local m
  for m in "${MOUNTS[@]}"; do
    if mountpoint -q "$CHROOT/$m" 2>/dev/null; then
      printf 'fresh-debian: %s is still mounted, %s left in place\n' "$CHROOT/$m" "$CHROOT" >&2
      exit 1
    fi
  done
  rm -rf --one-file-system "$CHROOT"
  exit "$rc"
}
trap cleanup EXIT
trap 'say interrupted; exit 130' INT
trap 'say terminated; exit 143' TERM

T0=$(date +%s)
elapsed() { echo "$(( $(date +%s) - T0 )) s"; }

if [ ! -s "$BASE" ]; then
  if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q debootstrap >/dev/null \
      || die "apt-get install debootstrap"
  fi
  mirror=$(host_mirror) || die "no Debian mirror in the host's apt sources"
  say "debootstrap --variant=minbase $SUITE"
  rm -rf --one-file-system "$WORK/base"
  debootstrap --variant=minbase "$SUITE" "$WORK/base" "$mirror" >"$WORK/debootstrap.log" 2>&1 \
    || { tail -n 20 "$WORK/debootstrap.log" >&2; die "debootstrap (log $WORK/debootstrap.log)"; }
  tar -C "$WORK/base" -cf "$BASE.tmp" . && mv "$BASE.tmp" "$BASE"
  rm -rf --one-file-system "$WORK/base"
  say "bare root made in $(elapsed), kept as $BASE"
fi

unmount_all
rm -rf --one-file-system "$CHROOT"
mkdir -p "$CHROOT"
tar -C "$CHROOT" -xf "$BASE"
# The host's apt sources and name resolution, nothing else of the host's.
rm -f "$CHROOT"/etc/apt/sources.list "$CHROOT"/etc/apt/sources.list.d/*
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && cp "$f" "$CHROOT$f"
done
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$CHROOT/project"
(cd "$ROOT" && git ls-files -z | tar --null -T - -cf -) | tar -C "$CHROOT/project" -xf -

mount --bind /dev "$CHROOT/dev"
mount --bind /dev/pts "$CHROOT/dev/pts"
mount -t proc proc "$CHROOT/proc"
mount -t sysfs sys "$CHROOT/sys"

in_root() {  # LOG COMMAND...
  local log=$1; shift
  chroot "$CHROOT" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    RTV_JOBS="${RTV_JOBS:-$(nproc)}" \
    bash -c 'cd /project && "$@"' bash "$@" </dev/null >"$log" 2>&1
}

failed=0
t=$(date +%s)
if in_root "$WORK/demo.log" scripts/demo; then
  if [ "$(grep -cE 'mouth-to-ear -?[0-9]+ ms, band-energy match [0-9.]+' "$WORK/demo.log")" -ge 2 ]; then
    say "scripts/demo passed in $(( $(date +%s) - t )) s"
  else
    tail -n 30 "$WORK/demo.log" >&2
    say "scripts/demo ended 0 without the delay and match of both directions (log $WORK/demo.log)"
    failed=1
  fi
else
  tail -n 30 "$WORK/demo.log" >&2
  say "scripts/demo failed (log $WORK/demo.log)"
  failed=1
fi

# The README's look at a call on the wire, word for word, on what the demo
# built and installed: its one sh block of that section.
awk '/^## Looking at a call on the wire/ {s = 1} s && /^```sh/ {b = 1; next} b && /^```/ {exit} b' \
  "$CHROOT/project/README.md" >"$CHROOT/project/capture-section.sh"
if in_root "$WORK/capture.log" bash -e capture-section.sh; then
  if [ "$(grep -c '^rtvpair stream ' "$WORK/capture.log")" -ge 2 ] && [ "$(grep -c '^  wav call\.' "$WORK/capture.log")" -ge 2 ]; then
    say "the README's capture section passed"
  else
    tail -n 30 "$WORK/capture.log" >&2
    say "the README's capture section ended 0 without both streams from tshark and wireaudio (log $WORK/capture.log)"
    failed=1
  fi
else
  tail -n 30 "$WORK/capture.log" >&2
  say "the README's capture section failed (log $WORK/capture.log)"
  failed=1
fi

t=$(date +%s)
if in_root "$WORK/test.log" env RTVOICE_TEST_QUICK=1 scripts/test; then
  last=$(tail -n 1 "$WORK/test.log")
  if [[ $last =~ ^[0-9]+\ passed,\ 0\ failed ]]; then
    say "scripts/test (quick) passed in $(( $(date +%s) - t )) s: $last"
  else
    tail -n 30 "$WORK/test.log" >&2
    say "scripts/test ended 0, but its last line is '$last' (log $WORK/test.log)"
    failed=1
  fi
else
  tail -n 30 "$WORK/test.log" >&2
  say "scripts/test (quick) failed (log $WORK/test.log)"
  failed=1
fi

# The release: both archives and the .debs made on the fresh root, the
# .debs installed there with apt and the example built against them with
# pkg-config. The Windows libraries come from the quick test's build.
t=$(date +%s)
if in_root "$WORK/release.log" env RTVOICE_WINDOWS_DEPS_DIR=/project/build-ci-win/windows-deps scripts/release \
   && in_root "$WORK/debs.log" tests/release/install-debs.sh build/release/out; then
  say "scripts/release and the .debs' install passed in $(( $(date +%s) - t )) s"
else
  tail -n 30 "$WORK/release.log" "$WORK/debs.log" >&2 2>/dev/null || true
  say "scripts/release or the .debs' install failed (logs $WORK/release.log, $WORK/debs.log)"
  failed=1
fi

say "done in $(elapsed)"
[ "$failed" -eq 0 ] || die "a README command failed on a fresh Debian root"
