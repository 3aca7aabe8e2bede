#!/usr/bin/env bash
# The package check of scripts/lib/deps.sh against stub dpkg-query, dpkg,
# apt-cache, apt-get and id on PATH: which packages count as missing, which
# as unknown, and what gets installed. apt-cache's stub writes far more than
# a pipe buffer after its "Candidate:" line, as the real one does for a
# package with many versions, so a reader that stops early and leaves
# apt-cache to die of SIGPIPE is caught under pipefail.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/bin"
# Installed: everything but the packages named in $WORK/absent.
cat >"$WORK/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${!#}
if grep -qxF "$p" "$STUB_DIR/absent"; then echo "dpkg-query: no packages found matching $p" >&2; exit 1; fi
printf 'install ok installed'
STUB
# Known to apt: everything but the packages named in $WORK/unknown.
cat >"$WORK/bin/apt-cache" <<'STUB'
#!/usr/bin/env bash
[ "$1" = policy ] || exit 2
p=$2
echo "$p:"
echo "  Installed: (none)"
if grep -qxF "$p" "$STUB_DIR/unknown"; then echo "  Candidate: (none)"; exit 0; fi
echo "  Candidate: 1.0-1"
echo "  Version table:"
for i in $(seq 1 4000); do echo "     1.0-$i 500        http://deb.example/debian bookworm/main amd64 Packages"; done
STUB
# Records its calls without the "-o NAME=VALUE" settings.
cat >"$WORK/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = -o ]; then shift 2; else args+=("$1"); shift; fi
done
echo "apt-get ${args[*]}" >>"$STUB_DIR/calls"
STUB
cat >"$WORK/bin/dpkg" <<'STUB'
#!/usr/bin/env bash
case "$1" in
  --print-foreign-architectures) cat "$STUB_DIR/foreign" ;;
  *) echo "dpkg $*" >>"$STUB_DIR/calls" ;;
esac
STUB
printf '#!/bin/sh\necho 0\n' >"$WORK/bin/id"
chmod +x "$WORK/bin/"*
export STUB_DIR=$WORK PATH="$WORK/bin:$PATH"

. "$ROOT/scripts/lib/log.sh"
. "$ROOT/scripts/lib/deps.sh"

failures=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"; echo "  expected: [$2]"; echo "  actual:   [$3]"
    failures=$((failures + 1))
  fi
}
reset() {  # ABSENT UNKNOWN FOREIGN (space-separated lists)
  printf '%s\n' $1 >"$WORK/absent"; printf '%s\n' $2 >"$WORK/unknown"
  printf '%s\n' $3 >"$WORK/foreign"; : >"$WORK/calls"
}

RTV_PACKAGES=(cmake libopus-dev wine32:i386 sox)

# name | absent | unknown | foreign architectures | missing | unknown of the missing | apt/dpkg calls | exit status
cases=(
  "all present|||||||0"
  "one missing, known|sox|||sox||apt-get update -q;apt-get install -y -q sox|0"
  "one missing, unknown|sox cmake|sox||cmake sox|sox|apt-get update -q|1"
  "i386 package missing, no i386 yet|wine32:i386|||wine32:i386||dpkg --add-architecture i386;apt-get update -q;apt-get install -y -q wine32:i386|0"
  "i386 package missing, i386 there|wine32:i386||i386|wine32:i386||apt-get update -q;apt-get install -y -q wine32:i386|0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name absent unknown foreign want_missing want_unknown want_calls want_rc <<<"$row"
  reset "$absent" "$unknown" "$foreign"
  check "$name: missing" "$want_missing" "$(echo $(rtv_missing_packages))"
  check "$name: unknown" "$want_unknown" "$(echo $(rtv_unknown_packages $(rtv_missing_packages)))"
  rc=0
  rtv_install_packages >"$WORK/out" 2>&1 || rc=$?
  check "$name: exit status" "$want_rc" "$rc"
  check "$name: calls" "$want_calls" "$(paste -sd';' "$WORK/calls")"
done

# Every package known, with long apt-cache output: none is reported unknown.
reset "" "" ""
check "long apt-cache output" "" "$(rtv_unknown_packages cmake libopus-dev sox)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
