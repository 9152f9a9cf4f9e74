#!/usr/bin/env bash
# Checks the downloads packaging/make-release.sh made, the way users install them:
#   - SHA256SUMS matches, and the Linux archive is stable: sorted, one time, owned by 0/0;
#   - the archive's install.sh puts the bundles, Sorvane.clap and the renderer into an empty home
#     (and, with --system, under a stand-in root through DESTDIR), where hosts and the shell find
#     them, and uninstall.sh takes exactly those away again, leaving everything else as it was; the
#     archive's two scripts also pass tests/installers/install-script-tests.sh (links, a user's own files);
#   - the .deb installs with dpkg on Debian 13 and with `apt install ./…deb` on Debian 11 (the
#     oldest release the downloads support; the systems scripts/systems/make-debian-system.sh makes, left
#     untouched: the run's writes go to an overlay), where Ardour's VST3 scanner (8 and 6), run by
#     a user with an empty home, finds /usr/lib/vst3/Sorvane.vst3, lv2ls finds the LV2 URI and
#     /usr/lib/clap/Sorvane.clap finds every library it needs; `dpkg -r` leaves nothing of it;
#   - the aarch64 downloads in Debian 11's arm64 system, under qemu: the archive's install.sh and
#     uninstall.sh for a user there (Ardour 6's scanner, lv2ls and the renderer find what it
#     installed, and uninstall.sh leaves the home as it was; the x86_64 archive's install.sh
#     refuses that machine), and the arm64 .deb as on Debian 11 above;
#   - the Windows installer, in a fresh Wine prefix, installs silently (/S): the bundle,
#     Sorvane.clap (both as in the zip), the renderer, the uninstaller and the Add/Remove Programs
#     entry are there; the entry's silent uninstall removes all of it;
#     scripts/checks/check-windows-installer.sh then checks that neither
#     writes nor deletes through a link, that it installs only into folders it owns and keeps a
#     user's files, that a failed reinstall keeps the earlier install, that only the registered
#     uninstaller acts, and that an install that cannot write fails with nothing registered.
# Each stage's time is printed as a figure, never checked.
#
#   check-release.sh [--skip-deb] [--work DIR] [DIST]   (dist/ and build/release-check by default)
#
# The .deb stage needs root (chroot); --skip-deb leaves it out.
set -euo pipefail
me=check-release
usage () { echo "$me: usage: check-release.sh [--skip-deb] [--work DIR] [DIST]" >&2; exit 2; }

cd "$(dirname "$0")/../.."
scripts=$PWD/scripts
skipDeb=0 work=build/release-check
while [ $# -gt 0 ]; do
    case $1 in
        --skip-deb) skipDeb=1; shift ;;
        --work) [ -n "${2:-}" ] || usage; work=$2; shift 2 ;;
        -*) echo "$me: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ $# -le 1 ] || usage
dist=${1:-dist}
[ -f "$dist/SHA256SUMS" ] || { echo "$me: no $dist/SHA256SUMS: run packaging/make-release.sh first" >&2; exit 2; }
dist=$(cd "$dist" && pwd)
[ "$skipDeb" -eq 1 ] || [ "$(id -u)" -eq 0 ] || { echo "$me: the .deb stage needs root (or --skip-deb)" >&2; exit 2; }

version=$(sed -n 's/^project (Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tarball=$dist/Sorvane-$version-linux-x86_64.tar.gz
deb=$dist/sorvane_${version}-1_amd64.deb
armTarball=$dist/Sorvane-$version-linux-aarch64.tar.gz
armDeb=$dist/sorvane_${version}-1_arm64.deb
setup=$dist/Sorvane-$version-windows-x64-setup.exe
zip=$dist/Sorvane-$version-windows-x64.zip
uri="https://keltrid.com/plugins/sorvane"
for f in "$tarball" "$deb" "$armTarball" "$armDeb" "$setup" "$zip"; do
    [ -f "$f" ] || { echo "$me: missing $f" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

fail () { echo "$me: FAILED: $*" >&2; exit 1; }
started=$SECONDS
figures=()
stage () { stageName=$1; stageStart=$SECONDS; echo "== $me: $1"; }
stageDone () { figures+=("$stageName: $((SECONDS - stageStart)) s"); echo "$me: $stageName: $((SECONDS - stageStart)) s"; }

stage "checksums and archive"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 6 ] || fail "SHA256SUMS does not list the six downloads"
for arch in x86_64 aarch64; do
    archive=$dist/Sorvane-$version-linux-$arch.tar.gz
    listing=$(tar -tvzf "$archive" --full-time)
    owners=$(echo "$listing" | awk '{ print $2 }' | sort -u)
    [ "$owners" = "0/0" ] || fail "$arch archive entries owned by $owners, not 0/0"
    times=$(echo "$listing" | awk '{ print $4, $5 }' | sort -u)
    [ "$(echo "$times" | wc -l)" -eq 1 ] || fail "$arch archive entries have different times: $times"
    names=$(tar -tzf "$archive")
    [ "$names" = "$(echo "$names" | LC_ALL=C sort)" ] || fail "$arch archive entries are not in name order"
    top=Sorvane-$version-linux-$arch
    for entry in "Sorvane.vst3/Contents/$arch-linux/Sorvane.so" Sorvane.lv2/manifest.ttl Sorvane.clap sorvane-render install.sh \
                 uninstall.sh LICENSE THIRD-PARTY-NOTICES; do
        echo "$names" | grep -qx "$top/$entry" || fail "the $arch archive has no $top/$entry"
    done
    # One processor's binaries in each: nothing of the other's.
    [ "$(echo "$names" | grep -c '/Contents/[^/]*-linux/$')" -eq 1 ] || fail "the $arch archive holds another processor's VST3 binary"
    echo "$me: $arch: $(echo "$names" | wc -l) entries, sorted, all 0/0 at $times"
done
top=Sorvane-$version-linux-x86_64
stageDone

stage "archive: install.sh and uninstall.sh"
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
kit=$work/unpacked/$top

# Someone else's things where ours go, which must be there, unchanged, afterwards.
seedOthers () {
    mkdir -p "$1/Other.vst3/Contents" "$2/Other.lv2" "$3" "$4"
    echo other >"$1/Other.vst3/Contents/file"
    echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." >"$2/Other.lv2/manifest.ttl"
    echo other >"$3/Other.clap"
    echo other >"$4/other-tool"
}
snapshot () { (cd "$1" && find . -printf '%p %y %s %m\n' | LC_ALL=C sort); }

# Installs with the given environment and flag into TOP, checks, uninstalls, compares.
checkInstall () {
    local label=$1 topDir=$2 vst3=$3 lv2=$4 clap=$5 bin=$6 record=$7; shift 7
    local flag=("$@")
    seedOthers "$vst3" "$lv2" "$clap" "$bin"
    local before
    before=$(snapshot "$topDir")

    if "$kit/install.sh" --bogus >"$work/bad.log" 2>&1; then fail "$label: install.sh accepted --bogus"; fi
    grep -q 'usage' "$work/bad.log" || fail "$label: install.sh --bogus printed no usage"
    [ "$(snapshot "$topDir")" = "$before" ] || fail "$label: install.sh --bogus changed files"

    "$kit/install.sh" "${flag[@]}" >"$work/install.log" || { cat "$work/install.log" >&2; fail "$label: install.sh failed"; }
    [ -f "$vst3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so" ] || fail "$label: no VST3 binary in $vst3"
    cmp -s "$vst3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so" "$kit/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so" \
        || fail "$label: the installed VST3 binary differs from the archive's"
    cmp -s "$clap/Sorvane.clap" "$kit/Sorvane.clap" || fail "$label: no Sorvane.clap in $clap as the archive holds it"
    [ -x "$bin/sorvane-render" ] || fail "$label: no renderer in $bin"
    "$bin/sorvane-render" --help | grep -q -- '--low-clean' || fail "$label: the installed renderer does not run"
    LV2_PATH=$lv2 lv2ls | grep -qx "$uri" || fail "$label: lv2ls does not find $uri in $lv2"
    grep -q ' Sorvane.vst3/Contents/x86_64-linux/Sorvane.so$' "$record" || fail "$label: install.sh recorded no VST3 binary in $record"
    grep -q '^file clap [0-9a-f]* Sorvane.clap$' "$record" || fail "$label: install.sh recorded no Sorvane.clap in $record"
    "$kit/install.sh" "${flag[@]}" >"$work/install.log" || { cat "$work/install.log" >&2; fail "$label: install.sh over its own install failed"; }
    local installed
    installed=$(snapshot "$topDir" | wc -l)

    "$kit/uninstall.sh" "${flag[@]}" >"$work/uninstall.log" || { cat "$work/uninstall.log" >&2; fail "$label: uninstall.sh failed"; }
    [ "$(snapshot "$topDir")" = "$before" ] \
        || fail "$label: after uninstall.sh the files differ from before install.sh:"$'\n'"$(diff <(echo "$before") <(snapshot "$topDir") || true)"
    echo "$me: $label: install.sh added $((installed - $(echo "$before" | wc -l))) files and folders, uninstall.sh took exactly those away"
}

home=$work/home
mkdir -p "$home"
HOME=$home checkInstall "per user" "$home" "$home/.vst3" "$home/.lv2" "$home/.clap" "$home/.local/bin" \
    "$home/.local/share/sorvane/installed-files"
root=$work/root
mkdir -p "$root"
HOME=$work/nohome DESTDIR=$root checkInstall "--system" "$root" "$root/usr/local/lib/vst3" "$root/usr/local/lib/lv2" "$root/usr/local/lib/clap" \
    "$root/usr/local/bin" "$root/usr/local/share/sorvane/installed-files" --system
[ ! -e "$work/nohome" ] || fail "--system wrote into HOME"
bash tests/installers/install-script-tests.sh "$kit" >"$work/install-script-tests.log" 2>&1 \
    || { cat "$work/install-script-tests.log" >&2; fail "the archive's install.sh and uninstall.sh fail tests/installers/install-script-tests.sh"; }
tail -n 1 "$work/install-script-tests.log"
stageDone

# Makes (or reuses) the system of a suite: SUITE-arm64 is Debian's arm64 one, run under qemu.
systemOf () {
    local args=("$1")
    [[ $1 != *-arm64 ]] || args=(--arch arm64 "${1%-arm64}")
    bash "$scripts/systems/make-debian-system.sh" "${args[@]}" 2> >(sed 's/^/  /' >&2) | tail -n 1
}

# What Ardour's VST3 scanner wrote of Sorvane in its index file: its vendor and category.
scannerListing () {
    grep -o '<VST3Info[^>]*name="Sorvane"[^>]*' "$1" | grep -o 'vendor="[^"]*"\|category="[^"]*"' | tr '\n' ' '
}

# Installs the .deb in a Debian system (left untouched: the run's writes go to an overlay) with
# the given command, as a user of that release would; looks with Ardour's VST3 scanner, lv2ls and
# the renderer; removes it with dpkg -r and looks again.
checkDeb () {
    local suite=$1 package=$2 arch=$3; shift 3
    local system changes got
    system=$(systemOf "$suite")
    changes=$work/$suite
    mkdir -p "$changes/upper/opt/release"
    cp "$package" "$changes/upper/opt/release/sorvane.deb"
    # One run: install, look, remove, look again; what it finds goes into report.txt.
    timeout -k 10 900 "$scripts/systems/run-in-system.sh" --changes "$changes" "$system" bash -c '
        set -euo pipefail
        cd /opt/release
        "$@" >install.log 2>&1 || { cat install.log; exit 1; }
        dpkg-query -W -f "\${Status} \${Version}\n" sorvane >status-installed.txt
        dpkg -L sorvane >files.txt
        # A user of the desktop, with an empty home, scanning as a DAW does.
        useradd -M -d /home/user -s /bin/sh user
        mkdir -p /home/user && chown user: /home/user
        ardour=$(cd /usr/lib && ls -d ardour[0-9]* | sort -V | tail -n 1)
        setpriv --reuid=user --regid=user --init-groups env HOME=/home/user LD_LIBRARY_PATH=/usr/lib/$ardour \
            /usr/lib/$ardour/ardour-vst3-scanner -f /usr/lib/vst3/Sorvane.vst3 >scanner.log 2>&1 || true
        find /home/user -name "*.v3i" -exec cat {} + >index.v3i || true
        setpriv --reuid=user --regid=user --init-groups env HOME=/home/user lv2ls >lv2ls.txt
        ldd /usr/lib/clap/Sorvane.clap >clap-ldd.txt 2>&1 || true
        /usr/bin/sorvane-render --help >help.txt
        dpkg -r sorvane >dpkg-r.log 2>&1 || { cat dpkg-r.log; exit 1; }
        dpkg-query -W -f "\${Status}\n" sorvane >status-removed.txt 2>&1 || true
        while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done <files.txt >left.txt
        for d in /usr/lib/vst3/Sorvane.vst3 /usr/lib/lv2/Sorvane.lv2 /usr/lib/clap/Sorvane.clap /usr/share/doc/sorvane; do [ ! -e "$d" ] || echo "$d"; done >>left.txt
    ' sh "$@" >"$work/deb-$suite.log" 2>&1 || { cat "$work/deb-$suite.log" >&2; fail "$suite: installing or removing the .deb failed"; }
    got=$changes/upper/opt/release
    grep -q "^install ok installed $version-1\$" "$got/status-installed.txt" || fail "$suite: dpkg does not show sorvane $version-1 installed: $(cat "$got/status-installed.txt")"
    grep -qx "/usr/lib/vst3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" "$got/files.txt" || fail "$suite: the package has no /usr/lib/vst3 bundle for $arch"
    grep -q 'name="Sorvane"' "$got/index.v3i" 2>/dev/null \
        || fail "$suite: Ardour's VST3 scanner did not list Sorvane: $(tail -n 5 "$got/scanner.log")"
    echo "$me: $suite: Ardour's VST3 scanner lists $(scannerListing "$got/index.v3i")"
    grep -qx "$uri" "$got/lv2ls.txt" || fail "$suite: lv2ls does not list $uri after installing the .deb"
    echo "$me: $suite: lv2ls lists $uri from /usr/lib/lv2"
    grep -qx /usr/lib/clap/Sorvane.clap "$got/files.txt" || fail "$suite: the package has no /usr/lib/clap/Sorvane.clap"
    grep -q 'libc\.so\.6 => ' "$got/clap-ldd.txt" && ! grep -q 'not found' "$got/clap-ldd.txt" \
        || fail "$suite: /usr/lib/clap/Sorvane.clap does not find its libraries: $(cat "$got/clap-ldd.txt")"
    echo "$me: $suite: /usr/lib/clap/Sorvane.clap finds its $(grep -c ' => ' "$got/clap-ldd.txt") libraries"
    grep -q -- '--low-clean' "$got/help.txt" || fail "$suite: /usr/bin/sorvane-render does not run"
    grep -q 'install ok installed' "$got/status-removed.txt" && fail "$suite: sorvane still installed after dpkg -r"
    [ ! -s "$got/left.txt" ] || fail "$suite: left after dpkg -r: $(tr '\n' ' ' <"$got/left.txt")"
    echo "$me: $suite: dpkg -r removed all $(wc -l <"$got/files.txt") paths of the package"
}

# Unpacks an archive in a Debian system and installs it as a user there would: install.sh into
# an empty home, where Ardour's VST3 scanner, lv2ls and the shell find what it put; uninstall.sh
# then leaves the home as it was. The x86_64 archive's install.sh, tried there first, must refuse
# another processor's machine and change nothing.
checkArchiveIn () {
    local suite=$1 archive=$2 arch=$3
    local system changes got
    system=$(systemOf "$suite")
    changes=$work/$suite-archive
    mkdir -p "$changes/upper/opt/release"
    cp "$archive" "$changes/upper/opt/release/sorvane.tar.gz"
    cp "$tarball" "$changes/upper/opt/release/sorvane-x86_64.tar.gz"
    timeout -k 10 900 "$scripts/systems/run-in-system.sh" --changes "$changes" "$system" bash -c '
        set -euo pipefail
        cd /opt/release
        useradd -M -d /home/user -s /bin/sh user
        mkdir -p /home/user/.vst3/Other.vst3 /home/user/.local/bin && echo other >/home/user/.local/bin/other-tool
        chown -R user: /home/user
        asUser () { setpriv --reuid=user --regid=user --init-groups env HOME=/home/user PATH=/home/user/.local/bin:/usr/bin:/bin "$@"; }
        home () { (cd /home/user && find . -printf "%p %y %s %m
" | LC_ALL=C sort); }
        mkdir kit foreign && tar -xzf sorvane.tar.gz -C kit && tar -xzf sorvane-x86_64.tar.gz -C foreign
        chmod -R a+rX kit foreign
        home >home-before.txt
        status=0; asUser foreign/*/install.sh >foreign.log 2>&1 || status=$?
        echo "$status" >foreign-status.txt
        home >home-after-foreign.txt
        asUser kit/*/install.sh >install.log 2>&1 || { cat install.log; exit 1; }
        (cd /home/user && find . -type f | LC_ALL=C sort) >installed.txt
        ardour=$(cd /usr/lib && ls -d ardour[0-9]* | sort -V | tail -n 1)
        asUser env LD_LIBRARY_PATH=/usr/lib/$ardour /usr/lib/$ardour/ardour-vst3-scanner -f /home/user/.vst3/Sorvane.vst3 >scanner.log 2>&1 || true
        find /home/user/.cache -name "*.v3i" -exec cat {} + >index.v3i 2>/dev/null || true
        rm -rf /home/user/.cache
        asUser lv2ls >lv2ls.txt
        asUser sorvane-render --help >help.txt
        asUser kit/*/uninstall.sh >uninstall.log 2>&1 || { cat uninstall.log; exit 1; }
        home >home-after.txt
    ' >"$work/archive-$suite.log" 2>&1 || { cat "$work/archive-$suite.log" >&2; fail "$suite: installing or removing the $arch archive failed"; }
    got=$changes/upper/opt/release
    [ "$(cat "$got/foreign-status.txt")" = 1 ] && grep -q "and this machine is $arch" "$got/foreign.log" \
        || fail "$suite: the x86_64 archive's install.sh did not refuse the $arch machine: $(cat "$got/foreign.log")"
    cmp -s "$got/home-before.txt" "$got/home-after-foreign.txt" || fail "$suite: the refused install.sh changed the home"
    echo "$me: $suite: the x86_64 archive's install.sh refuses: $(tail -n 1 "$got/foreign.log")"
    grep -qx "./.vst3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" "$got/installed.txt" || fail "$suite: install.sh put no $arch VST3 binary in ~/.vst3"
    grep -qx "./.clap/Sorvane.clap" "$got/installed.txt" || fail "$suite: install.sh put no Sorvane.clap in ~/.clap"
    grep -q 'name="Sorvane"' "$got/index.v3i" 2>/dev/null \
        || fail "$suite: Ardour's VST3 scanner did not list the installed Sorvane: $(tail -n 5 "$got/scanner.log")"
    echo "$me: $suite: install.sh put $(wc -l <"$got/installed.txt") files in the home; Ardour's VST3 scanner lists $(scannerListing "$got/index.v3i")"
    grep -qx "$uri" "$got/lv2ls.txt" || fail "$suite: lv2ls does not list $uri from ~/.lv2"
    grep -q -- '--low-clean' "$got/help.txt" || fail "$suite: sorvane-render in ~/.local/bin does not run"
    cmp -s "$got/home-before.txt" "$got/home-after.txt" \
        || fail "$suite: after uninstall.sh the home differs from before install.sh:"$'\n'"$(diff "$got/home-before.txt" "$got/home-after.txt" || true)"
    echo "$me: $suite: lv2ls and the shell find it; uninstall.sh left the home as it was"
}

if [ "$skipDeb" -eq 0 ]; then
    stage "the .deb on Debian 13: dpkg, Ardour 8's VST3 scanner, lv2ls, dpkg -r"
    checkDeb trixie "$deb" x86_64 dpkg -i sorvane.deb
    stageDone
    # The oldest release the Linux downloads support: apt checks the package's Depends against
    # Debian 11's glibc 2.31. The system keeps no package lists, so what it needs must be there.
    # (Debian 11's apt fails on a local package with --no-download.)
    stage "the .deb on Debian 11: apt install, Ardour 6's VST3 scanner, lv2ls, dpkg -r"
    checkDeb bullseye "$deb" x86_64 apt-get install -y ./sorvane.deb
    stageDone

    stage "the aarch64 archive on Debian 11 for arm64 (qemu): install.sh, Ardour 6's VST3 scanner, lv2ls, uninstall.sh"
    checkArchiveIn bullseye-arm64 "$armTarball" aarch64
    stageDone
    stage "the arm64 .deb on Debian 11 for arm64 (qemu): apt install, Ardour 6's VST3 scanner, lv2ls, dpkg -r"
    checkDeb bullseye-arm64 "$armDeb" aarch64 apt-get install -y ./sorvane.deb
    stageDone
fi

stage "the Windows installer under Wine"
# shellcheck source=scripts/systems/wine-bounded.sh
. scripts/systems/wine-bounded.sh
useNewWinePrefix "$work/wine"
drive=$WINEPREFIX/drive_c
vst3Dir="$drive/Program Files/Common Files/VST3"
clapDir="$drive/Program Files/Common Files/CLAP"
appDir="$drive/Program Files/Keltrid/Sorvane"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane'
before=$(snapshot "$drive")
wine "$setup" /S >/dev/null 2>&1 || fail "the installer exited with an error"
wineserver -w
for f in "$vst3Dir/Sorvane.vst3/Contents/x86_64-win/Sorvane.vst3" "$clapDir/Sorvane.clap" "$appDir/sorvane-render.exe" "$appDir/uninstall.exe" \
         "$appDir/LICENSE.txt" "$appDir/THIRD-PARTY-NOTICES.txt"; do
    [ -f "$f" ] || fail "the installer did not install ${f#"$drive"/}"
done
# The installed bundle is the one in the zip, file for file.
fromZip=$(unzip -Z1 "$zip" | grep '^Sorvane.vst3/.*[^/]$' | LC_ALL=C sort)
fromSetup=$(cd "$vst3Dir" && find Sorvane.vst3 -type f | LC_ALL=C sort)
[ -n "$fromZip" ] && [ "$fromZip" = "$fromSetup" ] || fail "the installed bundle's files differ from the zip's:"$'\n'"$(diff <(echo "$fromZip") <(echo "$fromSetup") || true)"
unzip -p "$zip" Sorvane.clap | cmp -s - "$clapDir/Sorvane.clap" || fail "the installed Sorvane.clap is not the zip's"
wine "$appDir/sorvane-render.exe" --help 2>/dev/null | grep -q -- '--low-clean' || fail "the installed sorvane-render.exe does not run"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
for value in "DisplayName REG_SZ Sorvane $version" "DisplayVersion REG_SZ $version" "Publisher REG_SZ Keltrid" \
             'UninstallString REG_SZ "C:\Program Files\Keltrid\Sorvane\uninstall.exe"' \
             'QuietUninstallString REG_SZ "C:\Program Files\Keltrid\Sorvane\uninstall.exe" /S'; do
    echo "$entry" | sed 's/^[[:space:]]*//; s/[[:space:]]\{2,\}/ /g; s/\t/ /g' | grep -qxF "$value" \
        || fail "the Add/Remove Programs entry lacks '$value':"$'\n'"$entry"
done
# The uninstaller removes Sorvane.clap only as recorded: its size (high:low) and last-write time.
clapRecord=$(wine reg query 'HKLM\Software\Keltrid\Sorvane\Installed' /v 'clap\Sorvane.clap' 2>/dev/null | tr -d '\r' \
                 | sed -n 's/.*REG_SZ[[:space:]]*file \(-\{0,1\}[0-9]*:-\{0,1\}[0-9]*:-\{0,1\}[0-9]*:-\{0,1\}[0-9]*\)$/\1/p')
[ "$(echo "$clapRecord" | cut -d: -f1-2)" = "0:$(stat -c %s "$clapDir/Sorvane.clap")" ] \
    || fail "the installer recorded Sorvane.clap as '${clapRecord:-nothing}', not with its size and time"
echo "$me: installed $(find "$vst3Dir/Sorvane.vst3" "$clapDir/Sorvane.clap" "$appDir" -type f | wc -l) files; Add/Remove Programs lists Sorvane $version by Keltrid"

# The entry's silent uninstall, as Windows runs it. The uninstaller runs on from a copy of
# itself, so wait for Wine's last process.
quiet=$(echo "$entry" | sed -n 's/^[[:space:]]*QuietUninstallString[[:space:]]*REG_SZ[[:space:]]*//p')
program=$(echo "$quiet" | sed -n 's/^"\([^"]*\)" .*/\1/p')
[ -n "$program" ] || fail "QuietUninstallString is not a quoted program with arguments: $quiet"
# shellcheck disable=SC2086
wine "$program" ${quiet##*\" } >/dev/null 2>&1 || fail "the uninstaller exited with an error"
wineserver -w
if wine reg query "$key" >/dev/null 2>&1; then fail "the Add/Remove Programs entry is left after uninstalling"; fi
[ ! -e "$vst3Dir/Sorvane.vst3" ] || fail "Sorvane.vst3 is left after uninstalling"
[ ! -e "$clapDir/Sorvane.clap" ] || fail "Sorvane.clap is left after uninstalling"
[ ! -e "$drive/Program Files/Keltrid" ] || fail "Program Files\\Keltrid is left after uninstalling: $(find "$drive/Program Files/Keltrid")"
after=$(snapshot "$drive")
ours=$(diff <(echo "$before") <(echo "$after") | grep -iE 'sorvane|keltrid' || true)
[ -z "$ours" ] || fail "left on C: after uninstalling: $ours"
echo "$me: the silent uninstall removed the bundle, Sorvane.clap, Keltrid's folder and the entry"
stageDone

stage "the Windows installer under Wine: links, others' files, reinstalls, other uninstallers, failed writes"
bash "$scripts/checks/check-windows-installer.sh" --work "$work/installer-check" "$setup" || fail "the Windows installer's checks failed"
stageDone

echo "== $me: figures"
printf '%s\n' "${figures[@]}" "took $((SECONDS - started)) s in all"
echo "$me: the downloads install and uninstall cleanly"
