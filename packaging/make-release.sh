#!/usr/bin/env bash
# Makes Sorvane's downloads into dist/, named with the version in CMakeLists.txt:
#   Sorvane-VERSION-linux-x86_64.tar.gz      both bundles, Sorvane.clap, sorvane-render, install.sh,
#                                            uninstall.sh
#   sorvane_VERSION-1_amd64.deb              the same for Debian and Ubuntu, in /usr
#   Sorvane-VERSION-linux-aarch64.tar.gz     the same two for 64-bit ARM
#   sorvane_VERSION-1_arm64.deb
#   Sorvane-VERSION-windows-x64-setup.exe    the Windows installer (NSIS)
#   Sorvane-VERSION-windows-x64.zip          the VST3 bundle and Sorvane.clap to copy by hand
#   SHA256SUMS
# Archive order, times and owners are fixed (SOURCE_DATE_EPOCH, the last commit's time by
# default), so the same binaries make the same archive and package.
#
#   make-release.sh [--linux-build DIR] [--linux-aarch64-build DIR] [--windows-build DIR] [--out DIR]
#
# The Linux binaries are the release builds', made against Debian 11 so that they load on every
# system with glibc 2.31 or newer: without --linux-build it runs scripts/build/build-release-linux.sh into
# build-release/, without --linux-aarch64-build the same with --arch aarch64 into
# build-release-aarch64/; a folder given must be such a build (the developer build/ needs this
# machine's glibc and is refused). Without --windows-build it runs scripts/build/build-windows.sh into build-win/.
# Each download is made in a scratch folder inside the output folder and renamed into place at
# the end, so a failed run leaves no half-written file. Each stage's time is printed.
set -euo pipefail
me=make-release
cd "$(dirname "$0")/.."
source=$PWD

usage () { echo "$me: usage: make-release.sh [--linux-build DIR] [--linux-aarch64-build DIR] [--windows-build DIR] [--out DIR]" >&2; exit 2; }
fail () { echo "$me: $*" >&2; exit 1; }

linuxBuild="" armBuild="" windowsBuild="" out=dist
while [ $# -gt 0 ]; do
    case $1 in
        --linux-build|--linux-aarch64-build|--windows-build|--out)
            [ -n "${2:-}" ] || { echo "$me: $1 needs a folder" >&2; usage; }
            case $1 in
                --linux-build) linuxBuild=$2 ;;
                --linux-aarch64-build) armBuild=$2 ;;
                --windows-build) windowsBuild=$2 ;;
                --out) out=$2 ;;
            esac
            shift 2 ;;
        -h|--help) sed -n '2,24s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "$me: unknown argument $1" >&2; usage ;;
    esac
done
for dir in "$linuxBuild" "$armBuild" "$windowsBuild"; do
    [ -z "$dir" ] || [ -d "$dir" ] || fail "no build folder $dir"
done

version=$(sed -n 's/^project (Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version found in CMakeLists.txt's project ()"
debVersion=$version-1
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds"
uri="https://keltrid.com/plugins/sorvane"
maintainer=${SORVANE_MAINTAINER:-Keltrid <sorvane@keltrid.com>}

bash scripts/build/install-deps.sh
for tool in dpkg-deb dpkg-shlibdeps lintian makensis tar gzip strip aarch64-linux-gnu-strip zip; do
    command -v "$tool" >/dev/null || fail "$tool missing; scripts/build/install-deps.sh installs it"
done

started=$SECONDS
figures=()
stage () { stageName=$1; stageStart=$SECONDS; echo "== $me: $1"; }
stageDone () { figures+=("$stageName: $((SECONDS - stageStart)) s"); }

# The builds, unless given.
if [ -z "$linuxBuild" ]; then
    stage "Linux release build (build-release/, against Debian 11)"
    bash scripts/build/build-release-linux.sh build-release
    linuxBuild=build-release
    stageDone
fi
if [ -z "$armBuild" ]; then
    stage "Linux aarch64 release build (build-release-aarch64/, cross-built against Debian 11)"
    bash scripts/build/build-release-linux.sh --arch aarch64 build-release-aarch64
    armBuild=build-release-aarch64
    stageDone
fi
if [ -z "$windowsBuild" ]; then
    stage "Windows build (build-win/)"
    bash scripts/build/build-windows.sh
    windowsBuild=build-win
    stageDone
fi
linuxBuild=$(cd "$linuxBuild" && pwd)
armBuild=$(cd "$armBuild" && pwd)
windowsBuild=$(cd "$windowsBuild" && pwd)

winVst3=$windowsBuild/Sorvane_artefacts/Release/VST3/Sorvane.vst3
winClap=$windowsBuild/Sorvane_artefacts/Release/CLAP/Sorvane.clap
winRender=$windowsBuild/renderer/sorvane-render.exe
winZip=$windowsBuild/Sorvane-windows-x64.zip
for needed in "$winVst3/Contents/x86_64-win/Sorvane.vst3" "$winClap" "$winRender" "$winZip"; do
    [ -e "$needed" ] || fail "missing $needed (build first)"
done
# The zip is made by the Windows build: it must hold the very Sorvane.clap built beside it.
unzip -p "$winZip" Sorvane.clap 2>/dev/null | cmp -s - "$winClap" \
    || fail "$winZip does not hold $winClap: run scripts/build/build-windows.sh again"

# What is packaged must be a release build for ARCH of this version, with the bundle's turtle as
# this branch completes it.
checkLinuxBuild () {
    local dir=$1 arch=$2
    local lv2=$dir/Sorvane_artefacts/Release/LV2/Sorvane.lv2
    for needed in "$dir/Sorvane_artefacts/Release/VST3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" \
                  "$lv2/manifest.ttl" "$lv2/dsp.ttl" "$dir/Sorvane_artefacts/Release/CLAP/Sorvane.clap" "$dir/renderer/sorvane-render"; do
        [ -e "$needed" ] || fail "missing $needed (build first)"
    done
    grep -q "<$uri>" "$lv2/manifest.ttl" || fail "$lv2 is not Sorvane's LV2 bundle"
    if grep -q 'rdfs:label "" ;' "$lv2/manifest.ttl"; then
        fail "$lv2 lists a nameless preset: it was built before the build dropped it; rebuild it"
    fi
    grep -q 'lv2:EQPlugin' "$lv2/dsp.ttl" || fail "$lv2/dsp.ttl lacks the completed description; rebuild it"
    grep -q "^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*/Linux-bullseye-$arch\\.cmake\$" "$dir/CMakeCache.txt" 2>/dev/null \
        || fail "$dir was not built by scripts/build/build-release-linux.sh --arch $arch (against Debian 11): its binaries would not load on older systems"
    bash scripts/checks/check-binaries.sh "$dir" >/dev/null || fail "$dir's binaries need more than a Debian 11 system has (scripts/checks/check-binaries.sh $dir)"
    local builtVersion
    builtVersion=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
    [ -z "$builtVersion" ] || [ "$builtVersion" = "$version" ] || fail "$dir was built as version $builtVersion, not $version"
}
checkLinuxBuild "$linuxBuild" x86_64
checkLinuxBuild "$armBuild" aarch64

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

setup=Sorvane-$version-windows-x64-setup.exe
zipName=Sorvane-$version-windows-x64.zip
linuxDownloads=()

stage "notices"
bash packaging/make-notices.sh "$work/THIRD-PARTY-NOTICES"
stageDone

# Sets a staged tree's modes as installed files have them: folders and programs 755, the rest
# (the plug-ins' shared objects too: hosts load them, nobody runs them) 644.
normaliseModes () {
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -exec chmod 644 {} +
}

# The Linux downloads for one processor, the archive and the Debian package, holding the same
# stripped binaries. x86_64 goes first: the aarch64 package takes its library dependencies.
makeLinux () {
    local arch=$1 dir=$2 debArch=amd64 stripTool=strip run=()
    local sysroot
    sysroot=$(sed -n 's/^SORVANE_SYSROOT:[A-Z]*=//p' "$dir/CMakeCache.txt")
    if [ "$arch" = aarch64 ]; then
        debArch=arm64 stripTool=aarch64-linux-gnu-strip
        # The ARM renderer runs here through qemu, with the Debian 11 system's loader and libraries.
        run=(qemu-aarch64-static -L "$sysroot")
    fi
    local tarball=Sorvane-$version-linux-$arch.tar.gz deb=sorvane_${debVersion}_$debArch.deb
    local vst3=$dir/Sorvane_artefacts/Release/VST3/Sorvane.vst3 lv2=$dir/Sorvane_artefacts/Release/LV2/Sorvane.lv2
    local clap=$dir/Sorvane_artefacts/Release/CLAP/Sorvane.clap

    stage "Linux $arch binaries, stripped"
    local bins=$work/bins-$arch binary
    mkdir -p "$bins"
    cp -R "$vst3" "$lv2" "$clap" "$bins/"
    cp "$dir/renderer/sorvane-render" "$bins/sorvane-render"
    while IFS= read -r -d '' binary; do
        "$stripTool" --strip-unneeded --remove-section=.comment "$binary"
    done < <(find "$bins" -type f \( -name '*.so' -o -name '*.clap' -o -name sorvane-render \) -print0)
    normaliseModes "$bins"
    chmod 755 "$bins/sorvane-render"
    "${run[@]}" "$bins/sorvane-render" --help >"$work/help-$arch.txt" || fail "the stripped $arch sorvane-render does not run"
    stageDone

    # Every option the renderer offers is in its manual page.
    local option
    for option in $(grep -oE -- '--[a-z][a-z-]+' "$work/help-$arch.txt" | sort -u); do
        grep -qF -- "${option//-/\\-}" renderer/sorvane-render.1 || fail "renderer/sorvane-render.1 does not describe $option"
    done

    stage "Linux $arch archive"
    local top=Sorvane-$version-linux-$arch
    local tree=$work/tar-$arch/$top
    mkdir -p "$tree"
    cp -R "$bins/Sorvane.vst3" "$bins/Sorvane.lv2" "$bins/Sorvane.clap" "$bins/sorvane-render" "$tree/"
    cp LICENSE "$work/THIRD-PARTY-NOTICES" "$tree/"
    cp packaging/linux/install.sh packaging/linux/uninstall.sh "$tree/"
    normaliseModes "$tree"
    chmod 755 "$tree/sorvane-render" "$tree/install.sh" "$tree/uninstall.sh"
    (cd "$work/tar-$arch" && tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
                                 --format=gnu -cf - "$top") | gzip -9n >"$work/$tarball"
    stageDone

    stage "Debian package ($debArch)"
    local pkg=$work/deb-$arch
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$pkg/usr/lib/clap" "$pkg/usr/bin" \
             "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/sorvane"
    cp -R "$bins/Sorvane.vst3" "$pkg/usr/lib/vst3/"
    cp -R "$bins/Sorvane.lv2" "$pkg/usr/lib/lv2/"
    cp "$bins/Sorvane.clap" "$pkg/usr/lib/clap/"
    cp "$bins/sorvane-render" "$pkg/usr/bin/"
    sed "s/^\.TH SORVANE-RENDER 1 \"\"/.TH SORVANE-RENDER 1 \"$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)\"/; s/^\.TH \(.*\) \"Sorvane\"/.TH \1 \"Sorvane $version\"/" \
        renderer/sorvane-render.1 | gzip -9n >"$pkg/usr/share/man/man1/sorvane-render.1.gz"
    gzip -9n <"$work/THIRD-PARTY-NOTICES" >"$pkg/usr/share/doc/sorvane/THIRD-PARTY-NOTICES.gz"
    {
        echo "sorvane ($debVersion) unstable; urgency=medium"
        echo
        echo "  * Sorvane $version: the VST3, LV2 and CLAP plug-ins and sorvane-render."
        echo
        echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
    } | gzip -9n >"$pkg/usr/share/doc/sorvane/changelog.Debian.gz"
    # Debian's machine-readable copyright format; the AGPL is not among Debian's common licences,
    # so its text goes in whole.
    {
        cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Sorvane
Upstream-Contact: Keltrid <https://keltrid.com>
Source: https://keltrid.com
Comment: The binaries are built with, and contain, JUCE 8.0.6 (AGPL-3), the VST3 SDK (GPL-3),
 LV2 with lilv, serd, sord and sratom (ISC), the CLAP headers (MIT), zlib, libpng,
 libjpeg-turbo and FLAC, and GCC's C++ runtime (GPL-3 with the GCC Runtime Library Exception).
 Their notices and licence texts are in /usr/share/doc/sorvane/THIRD-PARTY-NOTICES.gz.
 FreeType and fontconfig are the system's, loaded at run time.

Files: *
Copyright: $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y) Keltrid
License: AGPL-3+

License: AGPL-3+
EOF
        sed -e 's/^$/./' -e 's/^/ /' LICENSE
    } >"$pkg/usr/share/doc/sorvane/copyright"
    normaliseModes "$pkg"
    chmod 755 "$pkg/usr/bin/sorvane-render"

    local binaries=("$pkg/usr/bin/sorvane-render" "$pkg/usr/lib/vst3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so"
                    "$pkg/usr/lib/lv2/Sorvane.lv2/libSorvane.so" "$pkg/usr/lib/clap/Sorvane.clap")
    # The dependencies and their lowest versions, from what the binaries link (dpkg-shlibdeps reads
    # the symbols they use against the installed libraries' symbol files). This machine holds
    # x86-64's libraries only; the aarch64 binaries need the same ones (scripts/checks/check-binaries.sh
    # holds both to one list), so their package takes the x86-64 package's dependencies.
    if [ "$arch" = x86_64 ]; then
        mkdir -p "$work/shlibs/debian"
        printf 'Source: sorvane\n\nPackage: sorvane\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
        depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')
        [ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; fail "dpkg-shlibdeps found no dependencies"; }
    fi
    [ -n "${depends:-}" ] || fail "the $arch package takes the x86_64 package's dependencies, which must be made first"
    # dpkg-shlibdeps reads this machine's libc6 symbols file, where the pthread and dl functions live
    # in libc.so.6 from glibc 2.34 on, so it asks for 2.34. The binaries were linked against Debian 11's
    # glibc 2.31, where those functions are libpthread's and libdl's: their lowest libc6 comes from
    # that system's symbols file for their processor, the highest version any symbol they use was
    # added in.
    local libcSymbols=$sysroot/var/lib/dpkg/info/libc6:$debArch.symbols libcLowest
    [ -f "$libcSymbols" ] || fail "no libc6 symbols file of the Debian 11 system the Linux build was built against ($libcSymbols)"
    libcLowest=$(for binary in "${binaries[@]}"; do
                     objdump -T "$binary" | sed -n 's/.*\*UND\*.*(\(GLIBC_[0-9.]*\)) *\([^ ]*\)$/\2@\1/p'
                 done | sort -u | awk 'NR == FNR { used[$1] = 1; next } ($1 in used) { print $2 }' - "$libcSymbols" \
                 | sed 's/-.*//' | sort -V | tail -n 1)
    [[ $libcLowest =~ ^2\.[0-9]+$ ]] || fail "could not tell the lowest glibc from $libcSymbols (got '$libcLowest')"
    local archDepends extra
    archDepends=$(echo "$depends" | sed "s/libc6 (>= [^)]*)/libc6 (>= $libcLowest)/")
    # A portable build links nothing else; a build against the system's codec or image libraries, or
    # its C++ runtime, would make the package (and the archive) depend on them.
    extra=$(echo "$archDepends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -vxE 'libc6|libgcc-s1|libfreetype6|libfontconfig1' || true)
    [ -z "$extra" ] || fail "the Linux binaries need $(echo "$extra" | tr '\n' ' ')beyond libc6, libgcc-s1, FreeType and fontconfig: not a portable build"
    local installedSize control
    installedSize=$(du -k -s --apparent-size "$pkg/usr" | cut -f1)
    # The package's control file is packaging/debian/control with its @FIELDS@ filled in.
    control=$(<packaging/debian/control)
    control=${control//@VERSION@/"$debVersion"}
    control=${control//@ARCHITECTURE@/"$debArch"}
    control=${control//@MAINTAINER@/"$maintainer"}
    control=${control//@INSTALLED_SIZE@/"$installedSize"}
    control=${control//@DEPENDS@/"$archDepends"}
    [[ $control != *@[A-Z_]*@* ]] || fail "packaging/debian/control has a field make-release.sh does not fill: $(grep -o '@[A-Z_]*@' <<<"$control" | head -n 1)"
    printf '%s\n' "$control" >"$pkg/DEBIAN/control"
    (cd "$pkg" && find usr -type f -exec md5sum {} + | LC_ALL=C sort -k 2) >"$pkg/DEBIAN/md5sums"
    chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
    find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group -Zxz --build "$pkg" "$work/$deb" >/dev/null
    stageDone

    stage "lintian ($debArch)"
    # Every tag lintian still gives is explained in the README and listed in
    # packaging/debian/lintian-expected; any other one fails the release.
    lintian --tag-display-limit 0 "$work/$deb" >"$work/lintian.txt" 2>&1 || true
    grep -v "running with root privileges" "$work/lintian.txt" | sed 's/^/  lintian: /' || echo "  lintian: no tags"
    local unexpected
    unexpected=$(sed -n 's/^[EWIP]: sorvane[^:]*: \([a-z0-9-]*\).*/\1/p' "$work/lintian.txt" | sort -u \
                     | grep -vxF -f <(grep -v '^#' packaging/debian/lintian-expected | sed '/^$/d') || true)
    [ -z "$unexpected" ] || fail "lintian tags not explained in the README: $(echo "$unexpected" | tr '\n' ' ')"
    stageDone

    linuxDownloads+=("$tarball" "$deb")
}
makeLinux x86_64 "$linuxBuild"
makeLinux aarch64 "$armBuild"

stage "Windows installer"
win=$work/win
mkdir -p "$win"
cp -R "$winVst3" "$win/"
cp "$winClap" "$winRender" "$win/"
sed 's/$/\r/' LICENSE >"$win/LICENSE.txt"
sed 's/$/\r/' "$work/THIRD-PARTY-NOTICES" >"$win/THIRD-PARTY-NOTICES.txt"
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
bash packaging/windows/make-windows-installer.sh "$version" "$win" "$work/$setup" || fail "the Windows installer could not be made"
cp "$winZip" "$work/$zipName"
stageDone

# Everything made: into place, then the checksums.
for name in "${linuxDownloads[@]}" "$setup" "$zipName"; do
    mv "$work/$name" "$out/$name"
done
(cd "$out" && sha256sum "${linuxDownloads[@]}" "$setup" "$zipName") >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$out/SHA256SUMS"

echo "== $me: figures"
printf '%s\n' "${figures[@]}" "took $((SECONDS - started)) s in all"
echo "$me: Sorvane $version in $out:"
(cd "$out" && ls -l "${linuxDownloads[@]}" "$setup" "$zipName" SHA256SUMS | awk '{ printf "  %10s  %s\n", $5, $9 }')
