#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES: what of others' work each Sorvane download carries, under which
# licence, followed by those licences' full texts, taken from the very trees and Debian packages
# the builds use (so a changed source shows as a changed file). The result is committed at the
# top of the project and shipped beside the binaries by packaging/make-release.sh.
#
#   make-notices.sh [OUT]    (THIRD-PARTY-NOTICES at the top of the project by default)
set -euo pipefail
me=make-notices
cd "$(dirname "$0")/.."

[ $# -le 1 ] || { echo "$me: usage: make-notices.sh [OUT]" >&2; exit 2; }
out=${1:-THIRD-PARTY-NOTICES}

version=$(sed -n 's/^project (Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "$me: no version in CMakeLists.txt" >&2; exit 1; }

juce8=$(bash scripts/build/fetch-juce.sh)
libs=$(bash scripts/build/build-libs.sh linux)
# The Linux release is built against Debian 11, whose GCC 10 runtime it carries.
bullseye=$(bash scripts/systems/make-debian-system.sh --build bullseye | tail -n 1)
juce7=/usr/share/juce/modules

# Each text that goes in, by its title; a missing one stops the run rather than ship without it.
texts=(
    "VST3 SDK (JUCE 8.0.6's copy)|$juce8/modules/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt"
    "VST3 SDK (JUCE 7.0.5's copy)|$juce7/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt"
    "LV2|$juce8/modules/juce_audio_processors/format_types/LV2_SDK/lv2/COPYING"
    "lilv|$juce8/modules/juce_audio_processors/format_types/LV2_SDK/lilv/COPYING"
    "serd|$juce8/modules/juce_audio_processors/format_types/LV2_SDK/serd/COPYING"
    "sord|$juce8/modules/juce_audio_processors/format_types/LV2_SDK/sord/COPYING"
    "sratom|$juce8/modules/juce_audio_processors/format_types/LV2_SDK/sratom/COPYING"
    "JUCE 8.0.6 (Debian's copyright file of the juce source package 8.0.6+ds-2)|$juce8/debian/copyright"
    "JUCE 7.0.5 (Debian's copyright file of juce-modules-source)|/usr/share/doc/juce-modules-source/copyright"
    "zlib (Debian's copyright file)|$libs/share/licenses/zlib/copyright"
    "libpng (Debian's copyright file of libpng1.6)|$libs/share/licenses/libpng1.6/copyright"
    "libjpeg-turbo (Debian's copyright file)|$libs/share/licenses/libjpeg-turbo/copyright"
    "FLAC (Debian's copyright file)|$libs/share/licenses/flac/copyright"
    "zlib for Windows (Debian's copyright file of libz-mingw-w64)|/usr/share/doc/libz-mingw-w64/copyright"
    "GCC 10 (Linux): libstdc++ and libgcc, with the GCC Runtime Library Exception (Debian 11's copyright file of gcc-10-base)|$bullseye/usr/share/doc/gcc-10-base/copyright"
    "GCC 12 (Windows): libstdc++, libgcc and libssp, with the GCC Runtime Library Exception (Debian's copyright file of gcc-12-base)|/usr/share/doc/gcc-12-base/copyright"
    "MinGW-w64 runtime and winpthreads (Debian's copyright file of mingw-w64-x86-64-dev)|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "NSIS, whose installer stub is part of the Windows installer (Debian's copyright file of nsis)|/usr/share/doc/nsis/copyright"
    "CLAP headers (the CLAP format's interface, MIT licence)|packaging/licenses/clap-headers-MIT.txt"
    "CLAP headers as Debian ships them (Debian's copyright file of dpf-source)|/usr/share/doc/dpf-source/copyright"
    "GNU General Public License, version 3|/usr/share/common-licenses/GPL-3"
)
for entry in "${texts[@]}"; do
    [ -s "${entry#*|}" ] || { echo "$me: missing ${entry#*|} (for ${entry%%|*})" >&2; exit 1; }
done

tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
cat <<EOF
Sorvane $version by Keltrid: third-party notices
================================================

Sorvane itself is free software under the GNU Affero General Public License, version 3 or (at
your option) any later version: see LICENSE. Its binaries are built with, and contain, the
works below. The full licence texts follow this summary.

Linux: Sorvane-$version-linux-x86_64.tar.gz and sorvane_${version}_amd64.deb
--------------------------------------------------------------------------
Sorvane.vst3, Sorvane.lv2 and sorvane-render contain, statically linked:

- JUCE 8.0.6 (Raw Material Software Ltd), from Debian 13's source package juce 8.0.6+ds-2.
  JUCE is dual-licensed; Sorvane uses it under the GNU Affero General Public License,
  version 3 (the text in LICENSE). A commercial JUCE licence would allow other terms.
- The VST3 SDK (Steinberg Media Technologies GmbH), inside JUCE's modules: the Steinberg VST3
  License or the GNU General Public License, version 3; used under GPL-3.
- The LV2 headers, lilv, serd, sord and sratom (Steve Harris, David Robillard and others), inside
  JUCE's modules: ISC licence.
- zlib, libpng 1.6, libjpeg-turbo and FLAC (libFLAC), built from Debian 12's source packages:
  zlib licence, libpng licence, IJG and BSD-style licences, BSD-3-clause (Xiph.Org) as given in
  their copyright files below.
- GNU libstdc++ and libgcc of GCC 10, from Debian 11, which the release is built against: GPL-3
  with the GCC Runtime Library Exception.

Sorvane.clap contains the same, and the CLAP headers 1.1.1 (Alexandre Bique and the CLAP
contributors), the format's C interface: MIT licence; taken from Debian 12's dpf-source package
$(dpkg-query -W -f='${Version}' dpf-source), which Debian distributes under GPL-2 or later.

Not included: FreeType, fontconfig, the X11 libraries, ALSA and the C library are the system's
own, loaded at run time (dynamically linked), and are not part of these downloads.

Windows: Sorvane-$version-windows-x64-setup.exe and Sorvane-$version-windows-x64.zip
--------------------------------------------------------------------------
Sorvane.vst3 and sorvane-render.exe contain, statically linked:

- JUCE 7.0.5 (Raw Material Software Ltd), from Debian 12's juce-modules-source, which Debian
  distributes under the GNU General Public License, version 3 (text below). The GPL-3 and
  Sorvane's AGPL-3 allow this combination (AGPL-3 section 13, GPL-3 section 13).
- The VST3 SDK, inside JUCE's modules: as for Linux, used under GPL-3.
- libpng 1.6, libjpeg-turbo and FLAC, cross-built from Debian 12's source packages (the same
  copyright files as for Linux), and zlib from Debian's libz-mingw-w64.
- GNU libstdc++, libgcc and libssp of GCC 12 for MinGW-w64: GPL-3 with the GCC Runtime Library
  Exception; the MinGW-w64 runtime and winpthreads: their licences below.
- The installer is made with NSIS, whose stub it contains: its licence below.

Sorvane.clap contains the same as Sorvane.vst3, and the CLAP headers as for Linux.

EOF
for entry in "${texts[@]}"; do
    title=${entry%%|*}
    printf '\n\n%s\n%s\n\n' "$title" "$(printf '%*s' "${#title}" '' | tr ' ' '=')"
    cat "${entry#*|}"
done
} >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "$me: wrote $out ($(wc -l <"$out") lines)" >&2
