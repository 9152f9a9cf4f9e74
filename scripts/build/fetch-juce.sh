#!/usr/bin/env bash
# Gets the framework the Linux build uses, JUCE 8.0.6 as Debian 13 packages it (source package
# `juce`, 8.0.6+ds-2), and prints the folder of its unpacked tree. Debian 12 packages only
# JUCE 7.0.5, so the source comes from Debian 13's archive through a private apt configuration
# under the cache folder: apt checks the archive's signature and the files' checksums, and the
# machine's own apt sources and installed packages stay as they are. Only source is fetched,
# never a binary package of Debian 13.
#
# The tree is unpacked once, with Debian's patches applied, into
# ${SORVANE_CACHE:-${XDG_CACHE_HOME:-~/.cache}/sorvane}/juce-8.0.6+ds-2; later runs reuse it.
# Messages go to standard error, so `dir=$(bash scripts/build/fetch-juce.sh)` takes just the folder.
set -euo pipefail

version=8.0.6+ds-2
suite=trixie
cache=${SORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane}
tree=$cache/juce-$version

say() { echo "fetch-juce: $*" >&2; }

if [ -f "$tree/.complete" ]; then
    echo "$tree"
    exit 0
fi

command -v dpkg-source >/dev/null || { say "dpkg-source missing; scripts/build/install-deps.sh installs dpkg-dev"; exit 1; }
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { say "$keyring missing; install debian-archive-keyring"; exit 1; }

mirror=$(bash "$(dirname "$0")/debian-mirror.sh")

apt=$cache/apt-$suite
rm -rf "$apt" "$tree" "$tree.partial"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$tree.partial"
echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$apt/sources.list"
options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)

say "downloading Debian's juce $version source ($mirror $suite)"
apt-get "${options[@]}" -qq update
(cd "$tree.partial" && apt-get "${options[@]}" -qq source --download-only "juce=$version" >/dev/null)
# The .dsc is signed by its uploader, whose key no keyring here holds; apt has checked the files
# against the archive's signed index, so dpkg-source's note about that signature is only noise.
dpkg-source -x "$tree.partial/juce_$version.dsc" "$tree.partial/juce" >"$tree.partial/unpack.log" 2>&1 \
    || { cat "$tree.partial/unpack.log" >&2; say "unpacking the source failed"; exit 1; }

# Only the unpacked tree is kept: the downloads and the archive's index are not needed again.
mv "$tree.partial/juce" "$tree"
rm -rf "$tree.partial" "$apt"
touch "$tree/.complete"
say "JUCE $version unpacked in $tree"
echo "$tree"
