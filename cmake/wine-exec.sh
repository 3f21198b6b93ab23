#!/bin/sh
# Runs a cross-built Windows program under Wine, bounded in time. Debian installs no `wine64`
# command; `wine` picks the 64-bit loader for a 64-bit program.
export WINEDEBUG="${WINEDEBUG:--all}"
exec timeout --kill-after=10 "${VANTREL_WINE_TIMEOUT:-300}" wine "$@"
