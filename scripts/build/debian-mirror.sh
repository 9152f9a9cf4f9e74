#!/usr/bin/env bash
# Prints the Debian archive to download from: $SORVANE_DEBIAN_MIRROR when set, else the first
# Debian archive this machine's apt sources name (a local mirror stays in use), else Debian's own.
set -euo pipefail
if [ -n "${SORVANE_DEBIAN_MIRROR:-}" ]; then
    echo "$SORVANE_DEBIAN_MIRROR"
    exit 0
fi
mirror=$(grep -hoE 'https?://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
             /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -E '/debian/?$' | head -n 1 || true)
echo "${mirror:-http://deb.debian.org/debian}"
