#!/usr/bin/env bash
# Runs the Linux archive's install.sh and uninstall.sh against homes (and a stand-in root through
# DESTDIR) where things that are not theirs sit: links to a developer's own builds, a user's own
# files at or inside Sorvane's places, a changed file, no record, runs killed or signalled midway,
# CDPATH. Each case builds its world in a fresh temporary folder (HOME's name holds a space, a
# newline and a glob), runs the real scripts on a tiny fake release, and checks the exit
# statuses, the messages, and that what is not theirs is untouched. Needs no build.
#
#   install-script-tests.sh [DIR]   DIR holds install.sh and uninstall.sh (packaging/linux by default)
set -euo pipefail
me=install-script-tests
scripts=$(cd "${1:-$(dirname "$0")/../../packaging/linux}" && pwd)
[ -f "$scripts/install.sh" ] && [ -f "$scripts/uninstall.sh" ] || { echo "$me: no install.sh and uninstall.sh in $scripts" >&2; exit 2; }

umask 022
scratch=$(mktemp -d)
trap 'chattr -R -i "$scratch" 2>/dev/null || true; chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

# The fake release, for this machine's processor: the bundles' usual files, a few bytes each, and
# the scripts under test.
kit=$scratch/kit
arch=$(uname -m)
mkdir -p "$kit/Sorvane.vst3/Contents/$arch-linux" "$kit/Sorvane.vst3/Contents/Resources" "$kit/Sorvane.lv2"
echo vst3 >"$kit/Sorvane.vst3/Contents/$arch-linux/Sorvane.so"
echo '{}' >"$kit/Sorvane.vst3/Contents/Resources/moduleinfo.json"
for f in manifest.ttl dsp.ttl ui.ttl libSorvane.so; do echo "$f" >"$kit/Sorvane.lv2/$f"; done
echo clap >"$kit/Sorvane.clap"
printf '#!/bin/sh\necho sorvane-render\n' >"$kit/sorvane-render"
cp "$scripts/install.sh" "$scripts/uninstall.sh" "$kit/"
chmod 755 "$kit/install.sh" "$kit/uninstall.sh" "$kit/sorvane-render"

# A stand-in for mv and rm, first in PATH for an interrupted run: it does what it is asked, then,
# the first SHIM_TIMES times it touched SHIM_ITEM's place (the LV2 bundle's, or Sorvane.clap's,
# which is installed after it), sends SHIM_SIG to the script that ran it (the script itself, not
# a subshell of it), as a signal or a kill arriving at that moment would (the second one, during
# clean-up).
shim=$scratch/shim
mkdir "$shim"
for tool in mv rm; do
    cat >"$shim/$tool" <<EOF
#!/usr/bin/env bash
$(command -v "$tool") "\$@"; status=\$?
for arg; do
    case \$arg in
        */"\$SHIM_ITEM"|*/"\$SHIM_ITEM"/*)
            fired=\$(cat "\$SHIM_FIRED" 2>/dev/null || echo 0)
            [ "\$fired" -lt "\$SHIM_TIMES" ] || break
            echo \$((fired + 1)) >"\$SHIM_FIRED"
            script=\$PPID
            while up=\$(awk '/^PPid:/ { print \$2 }' /proc/\$script/status) && grep -qa 'install\\.sh' /proc/\$up/cmdline; do script=\$up; done
            kill -s "\$SHIM_SIG" "\$script"
            break ;;
    esac
done
exit \$status
EOF
    chmod 755 "$shim/$tool"
done

# What a path holds, links not followed: names, types, modes, link targets and contents.
state () {
    [ $# -gt 0 ] || return 0
    find "$@" -printf '%p %y %m %l\n' | LC_ALL=C sort
    find "$@" -type f -exec sha256sum {} + | LC_ALL=C sort
}

# Setups: each makes the world of a case under $t and names with protect what must stay as it is.
protect () { local p; for p in "$@"; do protected+=("$p") guarded+=$(state "$p"); done; }
# A developer's own builds, with Sorvane's names and the very files the archive holds.
devBuilds () { mkdir -p "$t/dev"; cp -R "$kit/Sorvane.vst3" "$kit/Sorvane.lv2" "$kit/Sorvane.clap" "$t/dev/"; protect "$t/dev"; }
linkedBundles () {
    devBuilds
    mkdir -p "$home/.vst3" "$home/.lv2" "$home/.clap"
    ln -s "$t/dev/Sorvane.vst3" "$home/.vst3/Sorvane.vst3"
    ln -s "$t/dev/Sorvane.lv2" "$home/.lv2/Sorvane.lv2"
    ln -s "$t/dev/Sorvane.clap" "$home/.clap/Sorvane.clap"
}
emptyHome () { :; }
othersBeside () {
    mkdir -p "$home/.vst3/Other.vst3" "$home/.lv2/Other.lv2" "$home/.clap" "$home/.local/bin" "$home/.local/share/other"
    echo other >"$home/.vst3/Other.vst3/file"
    echo other >"$home/.lv2/Other.lv2/manifest.ttl"
    echo other >"$home/.clap/Other.clap"
    echo other >"$home/.local/bin/other-tool"
    protect "$home/.vst3/Other.vst3" "$home/.lv2/Other.lv2" "$home/.clap/Other.clap" "$home/.local/bin/other-tool"
}
userFileAtBundle () { mkdir -p "$home/.vst3"; echo mine >"$home/.vst3/Sorvane.vst3"; protect "$home/.vst3/Sorvane.vst3"; }
userClap () { mkdir -p "$home/.clap"; echo mine >"$home/.clap/Sorvane.clap"; protect "$home/.clap/Sorvane.clap"; }
userFolderAtClap () { mkdir -p "$home/.clap/Sorvane.clap"; echo mine >"$home/.clap/Sorvane.clap/keep"; protect "$home/.clap/Sorvane.clap"; }
# ~/.clap a link to a folder on another disk, holding someone's plug-in: installed through, as
# for any plug-in folder; the link and what else is there stay.
linkedClapFolder () {
    mkdir -p "$t/disk/clap"
    echo other >"$t/disk/clap/Other.clap"
    ln -s "$t/disk/clap" "$home/.clap"
    protect "$home/.clap" "$t/disk/clap/Other.clap"
}
userNewFolder () { mkdir -p "$home/.vst3/Sorvane.vst3.new"; echo mine >"$home/.vst3/Sorvane.vst3.new/keep"; protect "$home/.vst3/Sorvane.vst3.new"; }
userRender () { mkdir -p "$home/.local/bin"; printf '#!/bin/sh\necho mine\n' >"$home/.local/bin/sorvane-render"; protect "$home/.local/bin/sorvane-render"; }
badRecord () { mkdir -p "$home/.local/share/sorvane"; echo "rm -rf /" >"$home/.local/share/sorvane/installed-files"; }
# A record whose line climbs out of the bundle to a file it names by its true checksum.
escapingRecord () {
    mkdir -p "$home/.local/share/sorvane" "$home/.vst3"
    echo mine >"$home/victim"
    printf 'sorvane-installed-files 1\nfile vst3 %s Sorvane.vst3/../../victim\n' "$(sha256sum <"$home/victim" | cut -d' ' -f1)" \
        >"$home/.local/share/sorvane/installed-files"
    protect "$home/victim"
}
# A record line that takes Sorvane.clap, a single file, for a folder: a user's folder of that
# name and the file in it that the line names by its true checksum.
clapFolderRecord () {
    userFolderAtClap
    mkdir -p "$home/.local/share/sorvane"
    printf 'sorvane-installed-files 1\nfile clap %s Sorvane.clap/keep\n' "$(sha256sum <"$home/.clap/Sorvane.clap/keep" | cut -d' ' -f1)" \
        >"$home/.local/share/sorvane/installed-files"
}
privateVst3Folder () { mkdir -m 700 "$home/.vst3"; }
# Names like the scripts' leftovers that are not theirs: links to a user's folder, and a user's
# own folder whose suffix is a word.
leftoverLookalikes () {
    mkdir -p "$t/mine" "$home/.lv2" "$home/.vst3/.Sorvane.vst3.backup" "$home/.local/share/sorvane"
    echo mine >"$t/mine/manifest.ttl"
    echo mine >"$home/.vst3/.Sorvane.vst3.backup/keep"
    ln -s "$t/mine" "$home/.lv2/.Sorvane.lv2.Ab12Cd"
    ln -s "$t/mine" "$home/.lv2/.sorvane-install.Ab12Cd"
    ln -s "$t/mine" "$home/.local/share/sorvane/.sorvane-install.Xy34Zw"
    protect "$t/mine" "$home/.vst3/.Sorvane.vst3.backup" "$home/.lv2/.Sorvane.lv2.Ab12Cd" \
        "$home/.lv2/.sorvane-install.Ab12Cd" "$home/.local/share/sorvane/.sorvane-install.Xy34Zw"
}
# The archive of another processor than this machine's.
otherProcessorKit () {
    local other=aarch64
    [ "$arch" != aarch64 ] || other=x86_64
    cp -R "$kit" "$t/kit"
    mv "$t/kit/Sorvane.vst3/Contents/$arch-linux" "$t/kit/Sorvane.vst3/Contents/$other-linux"
    useKit=$t/kit
}

# Steps between the scripts' runs, as a user or developer would do them.
linkOverInstalled () {
    devBuilds
    rm -rf "$home/.vst3/Sorvane.vst3" "$home/.lv2/Sorvane.lv2" "$home/.clap/Sorvane.clap"
    ln -s "$t/dev/Sorvane.vst3" "$home/.vst3/Sorvane.vst3"
    ln -s "$t/dev/Sorvane.lv2" "$home/.lv2/Sorvane.lv2"
    ln -s "$t/dev/Sorvane.clap" "$home/.clap/Sorvane.clap"
    protect "$home/.vst3/Sorvane.vst3" "$home/.lv2/Sorvane.lv2" "$home/.clap/Sorvane.clap"
}
contentsLink () {
    devBuilds
    rm -rf "$home/.vst3/Sorvane.vst3/Contents"
    ln -s "$t/dev/Sorvane.vst3/Contents" "$home/.vst3/Sorvane.vst3/Contents"
    protect "$home/.vst3/Sorvane.vst3/Contents"
}
addUserFile () { echo notes >"$home/.vst3/Sorvane.vst3/Contents/notes.txt"; protect "$home/.vst3/Sorvane.vst3/Contents/notes.txt"; }
changeInstalled () { echo edited >>"$home/.lv2/Sorvane.lv2/dsp.ttl"; protect "$home/.lv2/Sorvane.lv2/dsp.ttl"; }
replaceRender () { userRender; }
changeClap () { echo edited >>"$home/.clap/Sorvane.clap"; protect "$home/.clap/Sorvane.clap"; }
# The next release: every file of the kit changed.
newKit () {
    cp -R "$kit" "$t/kit2"
    find "$t/kit2" -type f ! -name '*.sh' -exec sh -c 'echo v2 >>"$1"' sh {} \;
    useKit=$t/kit2
}
twice () { times=2; }
atClap () { shimItem=Sorvane.clap; }
# Runs as kit/install.sh from the kit's parent, CDPATH naming that parent (cd then prints where it
# went) and a cd function in the environment.
cdpath () { viaCdpath=1; }
# What hosts would load beside Sorvane's own places and others' plug-ins: LV2 hosts each folder
# holding a manifest.ttl, VST3 and CLAP hosts any *.vst3 or *.clap at any depth.
hostsSeeNoCopy () {
    local dir found=""
    for dir in "$home/.lv2" "$t/root/usr/local/lib/lv2"; do
        [ ! -d "$dir" ] || found+=$(find "$dir" -mindepth 2 -maxdepth 2 -name manifest.ttl \
            ! -path '*/Sorvane.lv2/manifest.ttl' ! -path '*/Other.lv2/manifest.ttl' -printf 'LV2 hosts load %h\n')$'\n'
    done
    for dir in "$home/.vst3" "$t/root/usr/local/lib/vst3"; do
        [ ! -d "$dir" ] || found+=$(find "$dir" -mindepth 2 -name '*.vst3' -printf 'VST3 hosts load %p\n')$'\n'
    done
    for dir in "$home/.clap" "$t/root/usr/local/lib/clap"; do
        [ ! -d "$dir" ] || found+=$(find "$dir" -mindepth 2 -name '*.clap' -printf 'CLAP hosts load %p\n')$'\n'
    done
    problems+=$found
}
# An LV2 bundle that hosts list (it has its manifest.ttl) is whole.
lv2WholeOrUnlisted () {
    [ ! -e "$home/.lv2/Sorvane.lv2/manifest.ttl" ] || diff -r "$kit/Sorvane.lv2" "$home/.lv2/Sorvane.lv2" >/dev/null \
        || problems+="hosts list a Sorvane.lv2 that lacks files"$'\n'
}
# The first kit's install, whole, and nothing of the interrupted run's.
oldKept () {
    diff -r "$kit/Sorvane.vst3" "$home/.vst3/Sorvane.vst3" >/dev/null && diff -r "$kit/Sorvane.lv2" "$home/.lv2/Sorvane.lv2" >/dev/null \
        && cmp -s "$kit/Sorvane.clap" "$home/.clap/Sorvane.clap" && cmp -s "$kit/sorvane-render" "$home/.local/bin/sorvane-render" \
        || problems+="the earlier install is not as it was"$'\n'
    local left
    left=$(find "$home" \( -iname '.*sorvane*' -o -name '.installed-files.*' \) -printf '%p is left\n')
    [ -z "$left" ] || problems+=$left$'\n'
}
dropRecord () { rm "$home/.local/share/sorvane/installed-files"; }
umask000 () { mask=000; }
umask077 () { mask=077; }
# A folder whose files cannot be removed: read-only for a user; immutable for root.
lock () {
    local dir=$home/.vst3/Sorvane.vst3/Contents/$arch-linux
    if [ "$(id -u)" -ne 0 ]; then chmod 555 "$dir"
    elif ! chattr +i "$dir" 2>/dev/null; then echo "$me: $name: skipped: chattr +i is not supported here"; skipped=1
    fi
}
unlock () { chattr -i "$home/.vst3/Sorvane.vst3/Contents/$arch-linux" 2>/dev/null || true; chmod 755 "$home/.vst3/Sorvane.vst3/Contents/$arch-linux"; }

# Checks some cases add to the common ones.
renderGone () { [ ! -e "$home/.local/bin/sorvane-render" ] || echo "sorvane-render is left"; }
clapGone () { [ ! -e "$home/.clap/Sorvane.clap" ] || echo "Sorvane.clap is left"; }
lv2Gone () { [ ! -e "$home/.lv2/Sorvane.lv2" ] || echo "Sorvane.lv2 is left"; }
lv2OthersGone () { [ ! -e "$home/.lv2/Sorvane.lv2/manifest.ttl" ] || echo "the unchanged LV2 files are left"; }
vst3Kept () { [ -d "$home/.vst3/Sorvane.vst3" ] && [ ! -L "$home/.vst3/Sorvane.vst3" ] || echo "the bundle folder with the user's file is gone"; }
bundlesReal () {
    [ -d "$home/.vst3/Sorvane.vst3" ] && [ ! -L "$home/.vst3/Sorvane.vst3" ] || echo "Sorvane.vst3 is not a real folder"
    cmp -s "$home/.vst3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" "$kit/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" || echo "the VST3 binary is not the kit's"
    [ -f "$home/.clap/Sorvane.clap" ] && [ ! -L "$home/.clap/Sorvane.clap" ] && cmp -s "$home/.clap/Sorvane.clap" "$kit/Sorvane.clap" \
        || echo "Sorvane.clap is not the kit's, as a plain file"
}
# Everything the scripts made: folders 755, files 644, sorvane-render 755, whatever the umask.
modes () {
    local top
    for top in "$home" "$t/root"; do
        [ -d "$top" ] || continue
        find "$top" -mindepth 1 \( -type d ! -perm 755 -o -type f ! -name sorvane-render ! -perm 644 \
             -o -name sorvane-render ! -perm 755 \) -printf '%p has mode %m\n'
    done
}
privateKept () { [ "$(stat -c %a "$home/.vst3")" = 700 ] || echo "the existing ~/.vst3 had its mode changed"; }

# name | setup | steps (script:status, or a step above) | ERE the output holds | same tree after | more checks
cases=(
"bundle links, no record     | linkedBundles     | uninstall:0                                  | nothing installed by install\.sh found | yes |"
"bundle links after install  | emptyHome         | install:0 linkOverInstalled uninstall:0      | kept .*Sorvane\.vst3: a link.*kept .*Sorvane\.clap: a link | no | renderGone"
"install over bundle links   | linkedBundles     | install:1                                    | will not replace .*Sorvane\.vst3: it is a link.*will not replace .*Sorvane\.clap: it is a link | yes |"
"--force over bundle links   | linkedBundles     | force:0                                      | replacing .*Sorvane\.lv2 \(--force\).*replacing .*Sorvane\.clap \(--force\) | no | bundlesReal"
"Contents link in the bundle | emptyHome         | install:0 contentsLink uninstall:0           | kept .*Sorvane\.vst3/Contents: a link   | no  | lv2Gone"
"user file at the bundle     | userFileAtBundle  | install:1 uninstall:0                        | will not replace .*it is not a folder   | yes |"
"user .new folder            | userNewFolder     | install:0 uninstall:0                        | Sorvane uninstalled \(8 files removed\) | yes |"
"user's own Sorvane.clap     | userClap          | install:1 uninstall:0                        | will not replace .*Sorvane\.clap: install\.sh did not put it there | yes |"
"a folder named Sorvane.clap | userFolderAtClap  | install:1 uninstall:0                        | will not replace .*Sorvane\.clap: it is not a file | yes |"
"Sorvane.clap changed after  | emptyHome         | install:0 changeClap install:1 uninstall:0   | Sorvane\.clap: it changed since.*kept .*Sorvane\.clap: it changed | no | renderGone"
"CLAP folder a link elsewhere | linkedClapFolder  | install:0 uninstall:0                        | installed .*Sorvane\.clap.*Sorvane uninstalled | yes |"
"user's own sorvane-render   | userRender        | install:1 uninstall:0                        | will not replace .*sorvane-render: install\.sh did not put it there | yes |"
"render replaced after       | emptyHome         | install:0 replaceRender uninstall:0          | kept .*sorvane-render: it changed       | no  |"
"reinstall over a changed one| emptyHome         | install:0 replaceRender install:1            | sorvane-render: it changed since        | no  |"
"user file in the bundle     | emptyHome         | install:0 addUserFile uninstall:0            | kept .*Sorvane\.vst3: it holds things   | no  | vst3Kept lv2Gone"
"reinstall over a user file  | emptyHome         | install:0 addUserFile install:1              | it holds Sorvane\.vst3/Contents/notes\.txt | no |"
"changed installed file      | emptyHome         | install:0 changeInstalled uninstall:0        | kept .*dsp\.ttl: it changed             | no  | lv2OthersGone"
"no record                   | emptyHome         | install:0 dropRecord uninstall:0             | nothing installed by install\.sh found | no  | bundlesReal"
"a record not install.sh's   | badRecord         | uninstall:1 install:1                        | not install\.sh's record                | yes |"
"a record leaving the bundle | escapingRecord    | uninstall:1                                  | has a bad line                          | yes |"
"a record taking Sorvane.clap for a folder | clapFolderRecord | uninstall:1                     | has a bad line                          | yes |"
"umask 000                   | emptyHome         | umask000 install:0 sysinstall:0              | Sorvane installed                       | no  | modes"
"umask 077                   | emptyHome         | umask077 install:0 sysinstall:0              | Sorvane installed                       | no  | modes"
"existing folder's mode      | privateVst3Folder | umask077 install:0                           | Sorvane installed                       | no  | privateKept"
"install twice, uninstall    | othersBeside      | install:0 install:0 uninstall:0              | Sorvane uninstalled                     | yes |"
"fresh home round trip       | emptyHome         | install:0 uninstall:0 uninstall:0            | nothing installed by install\.sh found | yes |"
"--system under DESTDIR      | othersBeside      | sysinstall:0 sysinstall:0 sysuninstall:0     | Sorvane uninstalled                     | yes |"
"cannot remove               | emptyHome         | install:0 lock uninstall:1 unlock uninstall:0 | cannot remove .*Sorvane\.so            | yes |"
"another processor's archive | otherProcessorKit | install:1 sysinstall:1                       | for [a-z0-9_]+, and this machine is .*nothing changed | yes |"
"killed install, install     | emptyHome         | install:0 newKit install@KILL:137 hostsSeeNoCopy install:0 uninstall:0 | removed .*left by an interrupted run | yes |"
"killed install, uninstall   | othersBeside      | install:0 newKit install@KILL:137 uninstall:0 | removed .*left by an interrupted run.*Sorvane uninstalled | yes |"
"killed --system install     | othersBeside      | sysinstall:0 newKit sysinstall@KILL:137 hostsSeeNoCopy sysuninstall:0 | removed .*left by an interrupted run | yes |"
"killed uninstall            | emptyHome         | install:0 uninstall@KILL:137 lv2WholeOrUnlisted uninstall:0 | Sorvane uninstalled            | yes |"
"leftover look-alikes        | leftoverLookalikes | install:0 uninstall:0                       | Sorvane uninstalled                     | yes |"
"CDPATH and a cd function    | emptyHome         | cdpath install:0 uninstall:0                 | Sorvane installed.*Sorvane uninstalled  | yes |"
"each signal mid-install     | emptyHome         | install:0 newKit install@HUP:129 oldKept install@INT:130 oldKept install@QUIT:131 oldKept install@PIPE:141 oldKept install@ALRM:142 oldKept install@TERM:143 oldKept install@USR1:138 oldKept install@USR2:140 oldKept install@XCPU:152 oldKept install@XFSZ:153 oldKept uninstall:0 | stopped by SIGTERM; nothing changed | yes |"
"a second signal in clean-up | emptyHome         | install:0 newKit twice install@TERM:143 oldKept install:0 uninstall:0 | stopped by SIGTERM; nothing changed | yes |"
"signal, then kill at Sorvane.clap | emptyHome   | install:0 newKit atClap install@TERM:143 oldKept install@KILL:137 hostsSeeNoCopy install:0 uninstall:0 | stopped by SIGTERM; nothing changed.*removed .*left by an interrupted run | yes |"
"signal mid-uninstall        | emptyHome         | install:0 uninstall@TERM:143                 | stopped by SIGTERM once done            | yes |"
)

# Runs one of the scripts as a user would, the output kept for the checks.
# STEP@SIGNAL runs it with the stand-in mv and rm sending that signal.
run () {
    local step=${1%@*} want=$2 signal="" status=0 script args=()
    local -a envs
    [[ $1 != *@* ]] || signal=${1#*@}
    case $step in
        install) envs=(HOME="$home") script=install.sh ;;
        force) envs=(HOME="$home") script=install.sh args=(--force) ;;
        uninstall) envs=(HOME="$home") script=uninstall.sh ;;
        sysinstall) envs=(HOME="$t/nohome" DESTDIR="$t/root") script=install.sh args=(--system) ;;
        sysuninstall) envs=(HOME="$t/nohome" DESTDIR="$t/root") script=uninstall.sh args=(--system) ;;
    esac
    # A signal row starts the script with the signals at their defaults, as from a terminal: a
    # run started in the background (as CI may be) inherits SIGINT and SIGQUIT ignored, and a
    # shell cannot trap a signal that was ignored when it started.
    local launch=()
    if [ -n "$signal" ]; then
        rm -f "$t/fired"
        envs+=(PATH="$shim:$PATH" SHIM_SIG="$signal" SHIM_TIMES="$times" SHIM_FIRED="$t/fired" SHIM_ITEM="$shimItem")
        launch=(perl -e '$SIG{$_} = "DEFAULT" for qw(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ); exec @ARGV or die "exec: $!"' --)
    fi
    if [ "$viaCdpath" -eq 1 ]; then
        (cd "${useKit%/*}" && umask "$mask" && env "${envs[@]}" CDPATH="${useKit%/*}" \
             'BASH_FUNC_cd%%=() { echo "a cd of the environment"; builtin cd "$@"; }' "${useKit##*/}/$script" "${args[@]}")
    else
        (umask "$mask"; "${launch[@]}" env "${envs[@]}" "$useKit/$script" "${args[@]}")
    fi >>"$t/out" 2>&1 || status=$?
    times=1
    [ "$status" = "$want" ] || problems+="$1 exited $status, not $want"$'\n'
}

trim () { local s=$1; s=${s#"${s%%[! ]*}"}; printf '%s' "${s%"${s##*[! ]}"}"; }

failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name setup steps expect same checks <<<"$row"
    name=$(trim "$name") setup=$(trim "$setup") expect=$(trim "$expect") same=$(trim "$same")
    t=$(mktemp -d "$scratch/case.XXXXXX")
    home=$t/$'my home\n*'
    mkdir -p "$home" "$t/root/usr/local/lib"
    protected=() guarded="" problems="" mask=022 skipped=0 useKit=$kit times=1 viaCdpath=0 shimItem=Sorvane.lv2
    : >"$t/out"
    "$setup"
    before=$(state "$t/root" "$home" "$t/dev" 2>/dev/null || true)
    for step in $steps; do
        case $step in
            *:*) run "${step%%:*}" "${step#*:}" ;;
            *) "$step" || problems+="the step $step failed"$'\n' ;;
        esac
        [ "$skipped" -eq 0 ] || continue 2
    done
    # One record for grep: HOME's name holds a newline.
    grep -zqE -- "$expect" "$t/out" || problems+="the output lacks /$expect/"$'\n'
    [ "$same" != yes ] || [ "$(state "$t/root" "$home" "$t/dev" 2>/dev/null || true)" = "$before" ] \
        || problems+="the files differ from before:"$'\n'"$(diff <(echo "$before") <(state "$t/root" "$home" "$t/dev" 2>/dev/null) || true)"$'\n'
    now=""
    for p in "${protected[@]}"; do now+=$(state "$p" 2>/dev/null || true); done
    [ "$now" = "$guarded" ] || problems+="what was not theirs changed:"$'\n'"$(diff <(echo "$guarded") <(echo "$now") || true)"$'\n'
    [ ! -e "$t/nohome" ] || problems+="--system wrote into HOME"$'\n'
    for check in $checks; do more=$("$check"); [ -z "$more" ] || problems+=$more$'\n'; done
    problems=$(printf '%s' "$problems" | sed '/^$/d')
    if [ -z "$problems" ]; then
        echo "$me: ok: $name"
    else
        failed=$((failed + 1))
        echo "$me: FAILED: $name:" >&2
        sed 's/^/    /' <<<"$problems" >&2
        sed 's/^/    output: /' "$t/out" >&2
    fi
done
[ "$failed" -eq 0 ] || { echo "$me: $failed of ${#cases[@]} cases failed" >&2; exit 1; }
echo "$me: all ${#cases[@]} cases passed"
