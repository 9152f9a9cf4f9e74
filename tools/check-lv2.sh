#!/usr/bin/env bash
# Checks that Debian's LV2 tools find the built bundle under its URI and read its ports.
set -euo pipefail
buildDir=${1:-build}
uri="https://keltrid.com/plugins/sorvane"
bundle=$(find "$buildDir" -type d -name 'Sorvane.lv2' | head -n 1)
[ -n "$bundle" ] || { echo "check-lv2: no Sorvane.lv2 under $buildDir" >&2; exit 1; }

export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
lv2ls | grep -qx "$uri" || { echo "check-lv2: $uri not listed by lv2ls (LV2_PATH=$LV2_PATH)" >&2; lv2ls >&2; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q 'Name:.*Sorvane' || { echo "check-lv2: lv2info shows no name" >&2; echo "$info" >&2; exit 1; }
ports=$(echo "$info" | grep -c '^[[:space:]]*Port [0-9]*:' || true)
echo "check-lv2: $uri listed, lv2info reads $ports ports"
[ "$ports" -ge 4 ] || { echo "check-lv2: expected at least 4 ports" >&2; echo "$info" >&2; exit 1; }
