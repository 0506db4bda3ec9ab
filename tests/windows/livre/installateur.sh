#!/usr/bin/env bash
# The MSI installed under Wine as a technician installs it (msiexec /i ... /qn): the 32-bit
# window program and its console twin land in Program Files (x86)\KorvelVerif as built, with
# the Start-menu shortcut; uninstalling takes them all away.
# Usage: installateur.sh MSI PROGRAM.exe PROGRAM.com    (WINEPREFIX set by scripts/test-windows.sh)
set -euo pipefail
msi=$1
programme=$2
console=$3
wine=$(command -v wine64 || command -v wine)
dossier="$WINEPREFIX/drive_c/Program Files (x86)/KorvelVerif"
raccourcis() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/KorvelVerif/KorvelVerif.lnk' 2>/dev/null; }

echec=0
"$wine" msiexec /i "$(winepath -w "$msi" 2>/dev/null)" /qn 2>/dev/null || { echo "msiexec /i failed"; exit 1; }
if ! cmp -s "$programme" "$dossier/korvelverif.exe"; then echo "program not installed as built in $dossier"; echec=1; fi
if ! cmp -s "$console" "$dossier/korvelverif.com"; then echo "console twin not installed as built in $dossier"; echec=1; fi
if [ -z "$(raccourcis)" ]; then echo "no Start-menu shortcut"; echec=1; fi

"$wine" msiexec /x "$(winepath -w "$msi" 2>/dev/null)" /qn 2>/dev/null || { echo "msiexec /x failed"; exit 1; }
if [ -e "$dossier/korvelverif.exe" ] || [ -e "$dossier/korvelverif.com" ]; then echo "program left after uninstalling"; echec=1; fi
if [ -n "$(raccourcis)" ]; then echo "shortcut left after uninstalling"; echec=1; fi
[ "$echec" -eq 0 ] && echo "MSI installed and removed under Wine"
exit $echec
