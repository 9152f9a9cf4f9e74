#!/usr/bin/env bash
# Installs the built plug-in into an empty home folder, checks that the bundles, Sorvane.clap and
# the renderer land where hosts and shells look, then uninstalls and checks that exactly those
# went away.
set -euo pipefail
buildDir=${1:-build}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Someone else's plug-in and tool beside ours, which uninstalling must leave alone.
mkdir -p "$home/.lv2/Other.lv2" "$home/.clap" "$home/.local/bin"
echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." > "$home/.lv2/Other.lv2/manifest.ttl"
echo "other" > "$home/.clap/Other.clap"
echo "other" > "$home/.local/bin/other-tool"

fail() { echo "check-install: $*" >&2; find "$home" >&2; exit 1; }

HOME="$home" cmake --install "$buildDir" --prefix "$home" >/dev/null

ours=("$home/.vst3/Sorvane.vst3" "$home/.lv2/Sorvane.lv2" "$home/.clap/Sorvane.clap" "$home/.local/bin/sorvane-render")
[ -f "$home/.vst3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so" ] || fail "no VST3 binary installed"
[ -f "$home/.lv2/Sorvane.lv2/manifest.ttl" ] || fail "no LV2 manifest installed"
cmp -s "$home/.clap/Sorvane.clap" "$buildDir/Sorvane_artefacts/Release/CLAP/Sorvane.clap" || fail "no Sorvane.clap installed as built"
[ -x "$home/.local/bin/sorvane-render" ] || fail "no renderer installed"
"$home/.local/bin/sorvane-render" --help >/dev/null || fail "the installed renderer does not run"
LV2_PATH="$home/.lv2" lv2ls | grep -qx "https://keltrid.com/plugins/sorvane" || fail "lv2ls does not find the installed bundle"

HOME="$home" cmake --build "$buildDir" --target uninstall >/dev/null

for path in "${ours[@]}"; do
    [ ! -e "$path" ] || fail "$path left after uninstall"
done
[ -f "$home/.lv2/Other.lv2/manifest.ttl" ] && [ -f "$home/.clap/Other.clap" ] && [ -f "$home/.local/bin/other-tool" ] \
    || fail "uninstall removed something not ours"
[ -d "$home/.vst3" ] && [ -d "$home/.lv2" ] && [ -d "$home/.clap" ] || fail "uninstall removed the plug-in folders themselves"
echo "check-install: VST3, LV2, CLAP and renderer installed under a home folder and removed again"
