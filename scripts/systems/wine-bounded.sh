# Sourced by the scripts that run Wine. Wine can hang (a dialog nobody answers, a server that
# never quits): no call to it may stall the run; one that goes on for 5 minutes is stopped and
# fails.
wine () { timeout -k 10 300 wine "$@"; }
wineboot () { timeout -k 10 300 wineboot "$@"; }
wineserver () { timeout -k 10 300 wineserver "$@"; }
