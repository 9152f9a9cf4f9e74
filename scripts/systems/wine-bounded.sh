# Sourced by the scripts that run Wine. Wine can hang (a dialog nobody answers, a server that
# never quits): no call to it may stall the run; one that goes on for 5 minutes is stopped and
# fails.
wine () { timeout -k 10 300 wine "$@"; }
wineboot () { timeout -k 10 300 wineboot "$@"; }
wineserver () { timeout -k 10 300 wineserver "$@"; }

# Makes a new Wine prefix in PREFIX and uses it for the rest of the script; its server is stopped
# when the script ends.
useNewWinePrefix () {
    export WINEPREFIX=$1 WINEDEBUG=-all
    trap 'wineserver -k 2>/dev/null || true' EXIT
    wineboot -i >/dev/null 2>&1
}
