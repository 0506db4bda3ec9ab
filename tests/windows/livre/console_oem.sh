#!/usr/bin/env bash
# A test-and-repair run in a console (a pseudo-terminal under Wine): the restart command
# prints "é" and "ç" as OEM bytes, and its lines reach the console intact, whatever the
# console's code page; the console's code page is the same after the run as before.
# Usage: console_oem.sh PROGRAM IISRESET_STAND_IN     (WINEPREFIX set by scripts/test-windows.sh)
set -euo pipefail
programme=$1
iisreset=$2
wine=$(command -v wine64 || command -v wine)

systeme=$(winepath -u 'C:\windows\system32' 2>/dev/null)
[ -d "$systeme" ] || { echo "no system folder in the Wine prefix ($WINEPREFIX)"; exit 1; }
racine=$(mktemp -d)
trap 'rm -rf "$racine"; rm -f "$systeme/iisreset.exe"' EXIT
cp "$iisreset" "$systeme/iisreset.exe"
# No web server answers there: the run stops after the restart, as it should.
export KORVELVERIF_WEB_ORIGIN=http://127.0.0.1:9

# What the console runs: the code page, the run, the code page again.
cat >"$racine/lancer.cmd" <<CMD
@chcp
@"$(winepath -w "$programme")" reparer --racine "$(winepath -w "$racine")"
@echo statut %errorlevel%
@chcp
CMD
sortie=$(script -qec "$wine cmd /c '$(winepath -w "$racine/lancer.cmd")'" /dev/null | tr -d '\r')
echo "$sortie"

echec=0
attendre() {
  if ! grep -qF -- "$1" <<<"$sortie"; then echo "MISSING: $1"; echec=1; fi
}
attendre "Tentative d'arrêt..."
attendre "Les services Internet ont été redémarrés."
attendre "Façade d'essai : ç"
attendre "Problème avec IIS. Les tests ne peuvent pas se poursuivre"
attendre "statut 2"
if grep -q $'\xef\xbf\xbd' <<<"$sortie"; then echo "REPLACEMENT CHARACTER in the output"; echec=1; fi
pages=$(grep -oE '[0-9]{3,5}$' <<<"$(grep -iE 'code' <<<"$sortie")" || true)
if [ "$(wc -l <<<"$pages")" -ne 2 ] || [ "$(sort -u <<<"$pages" | wc -l)" -ne 1 ]; then
  echo "CODE PAGE before and after the run differ or were not shown: $pages"; echec=1
fi
exit $echec
