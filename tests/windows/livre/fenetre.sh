#!/usr/bin/env bash
# The Win32 window under Wine, on a virtual X server, as a user meets it: it opens with its
# caption and the install root the registry's 32-bit view holds; Tab visits the controls in
# their order; Return on the report-only button runs the sound check; real mouse clicks run
# the clean-up (its question answered "Non", then "Oui" while another run holds the install
# root, which the error box refuses, then "Oui") and the test-and-repair run on a test
# installation, and the log shows their lines; the buttons are disabled while the clean-up
# asks; a picture is taken; a close ends the program with status 0, and during a run waits
# for its next safe point; an install root of another type than a string gives the error box
# before the window, which opens with the field as drawn; the console twin given no command
# opens the window, at 144 dots per inch half as large again.
# Usage: fenetre.sh PROGRAM(.exe) HELPER CONFIG_DSN_DLL ODBC_FOLDER SOUND_DB PICTURE.png
#        (WINEPREFIX set by scripts/test-windows.sh)
set -euo pipefail
programme=$1
essai=$2
config_dsn=$3
odbc_build=$4
saine=$5
image=$6
wine=$(command -v wine64 || command -v wine)

travail=$(mktemp -d)
xvfb_pid=
fenetre_pid=
verrou_pid=
muet_pid=
cle_racine='HKLM\SOFTWARE\Korvel Systemes\zoridorudirud'
cle_pilote='HKLM\SOFTWARE\ODBC\ODBCINST.INI\Microsoft Access Driver (*.mdb)'
cle_source='HKLM\SOFTWARE\ODBC\ODBC.INI\AliasZoltDestin'
pilote_present=0
"$wine" reg query "$cle_pilote" /v Setup >/dev/null 2>&1 && pilote_present=1
nettoyer() {
  set +e  # every step is tried, whatever the one before it gave
  [ -n "$fenetre_pid" ] && kill "$fenetre_pid" 2>/dev/null
  [ -n "$verrou_pid" ] && kill "$verrou_pid" 2>/dev/null
  [ -n "$muet_pid" ] && kill "$muet_pid" 2>/dev/null
  "$wine" reg delete "$cle_racine" /reg:32 /f >/dev/null 2>&1 || true
  "$wine" reg delete "$cle_source" /f >/dev/null 2>&1 || true
  [ "$pilote_present" -eq 1 ] || "$wine" reg delete "$cle_pilote" /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && bureau
  rm -rf "$travail"
}
trap nettoyer EXIT

echec=0
manque() { echo "FAILED: $*"; echec=1; }
essai() { DISPLAY=$affichage "$wine" "$essai" "$@" 2>/dev/null | tr -d '\r'; }
bureau() { "$wine" "$essai" bureau </dev/null >/dev/null 2>&1 || true; }

# A virtual X server of its own, on the first free display.
exec 3>"$travail/affichage"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$travail/affichage" ] && break; sleep 0.1; done
affichage=":$(head -n1 "$travail/affichage")"
[ "$affichage" != ":" ] || { echo "Xvfb did not start"; exit 1; }

# Wine's desktop process fixes the display of every window of its session when it starts.
# The one the run began with has none: this test runs in a session of its own whose desktop
# is on this server, and hands a headless one back to the tests after it (bureau).
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
DISPLAY=$affichage bureau

# The test installation: the sound database (one record, accueil.wav) and its sound folder,
# which also holds a file no record names.
racine="$travail/vorizavivur"
sons="$racine/modules/razevororo/messages/0/sons"
mkdir -p "$sons"
cp "$saine" "$racine/modules/razevororo/messages/messages.mdb"
echo son >"$sons/accueil.wav"
echo son >"$sons/orphelin.wav"
racine_w=$(winepath -w "$racine")
"$wine" reg add "$cle_racine" /v path /t REG_SZ /d "$racine_w" /reg:32 /f >/dev/null

# The ODBC chain: the installer registers the data source through the stand-in driver's setup
# library (Windows' store, the registry); unixODBC, which Wine hands the connection to, gets
# the same source in its own configuration.
"$wine" reg add "$cle_pilote" /v Driver /d "$(winepath -w "$config_dsn")" /f >/dev/null
"$wine" reg add "$cle_pilote" /v Setup /d "$(winepath -w "$config_dsn")" /f >/dev/null
export ODBCSYSINI="$travail/odbc"
mkdir -p "$ODBCSYSINI"
cp "$odbc_build/odbcinst.ini" "$ODBCSYSINI/"
printf '[ODBC Data Sources]\nAliasZoltDestin=Microsoft Access Driver (*.mdb)\n\n[AliasZoltDestin]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=%s\n' \
  "$racine_w\\modules\\razevororo\\messages\\messages.mdb" >"$ODBCSYSINI/odbc.ini"

# No web server answers there: the test-and-repair run stops after its first checks.
KORVELVERIF_WEB_ORIGIN=http://127.0.0.1:9 DISPLAY=$affichage "$wine" "$programme" >"$travail/sortie.txt" 2>&1 &
fenetre_pid=$!

legende='Vérification des bases de donnée'
if ! fenetre=$(DISPLAY=$affichage timeout 60 xdotool search --sync --name "^${legende}\$" | head -n1) || [ -z "$fenetre" ]; then
  echo "the window never appeared"; cat "$travail/sortie.txt"; exit 1
fi
taille() { DISPLAY=$affichage xwininfo -id "$1" | awk '/Width:/ {l=$2} /Height:/ {h=$2} END {print l, h}'; }
read -r largeur96 hauteur96 <<<"$(taille "$fenetre")"
echo "window at 96 dpi: ${largeur96}x${hauteur96}"
[ "$(essai champ)" = "$racine_w" ] || manque "directory field: '$(essai champ)', expected '$racine_w'"
[ -z "$(essai texte)" ] || manque "the log is not empty at start"

# Clicks the button whose text is given, with the mouse, where the window shows it.
cliquer() {
  local position
  position=$(essai bouton "$1") || { manque "no button \"$1\""; return 1; }
  read -r x y actif <<<"$position"
  [ "$actif" = 1 ] || { manque "button \"$1\" disabled"; return 1; }
  DISPLAY=$affichage xdotool mousemove "$x" "$y" click 1
}
# Clicks a button of the box the window shows.
repondre() {
  local position
  position=$(essai bouton "boite:$1") || { manque "no $1 button in the box"; return 1; }
  read -r x y _ <<<"$position"
  DISPLAY=$affichage xdotool mousemove "$x" "$y" click 1
}
# Waits (two minutes at most) for the log to hold a line, then for the buttons to come back.
attendre_ligne() {
  for _ in $(seq 600); do
    if essai texte | grep -qF -- "$1"; then
      for _ in $(seq 600); do
        [ "$(essai bouton 'Vérification de la base de donnée' | cut -d' ' -f3)" = 1 ] && return 0
        sleep 0.2
      done
      manque "buttons still disabled after \"$1\""; return 1
    fi
    sleep 0.2
  done
  manque "the log never showed \"$1\""; echo "--- log:"; essai texte; return 1
}

# The keyboard: Tab visits the field, the report-only button, the log, the clean-up button,
# the test-and-repair button, and comes back; Shift+Tab goes back.
DISPLAY=$affichage xdotool windowfocus --sync "$fenetre" 2>/dev/null || true
touche() { DISPLAY=$affichage xdotool key "$1"; sleep 0.3; }
[ "$(essai focus)" = txt ] || manque "focus at start on '$(essai focus)', not the directory field"
for attendu in 'Vérification de la base de donnée' mmo 'Supprimer les incohérence de la base de donnée' \
  'Tester et réparer les bases de données' txt; do
  touche Tab
  [ "$(essai focus)" = "$attendu" ] || manque "Tab went to '$(essai focus)', not '$attendu'"
done
touche shift+Tab
[ "$(essai focus)" = 'Tester et réparer les bases de données' ] || manque "Shift+Tab went to '$(essai focus)'"
touche Tab
touche Tab

# The directory field's button opens the system's folder browser; cancelling it leaves the
# field as it was. (Wine's browser, given the field's folder to start from, selects only its
# drive: choosing a folder with it is left to a real Windows.)
cliquer '…'
boite=
for _ in $(seq 100); do boite=$(essai boite) && break; sleep 0.2; done
grep -qxF "Dossier d'installation" <<<"$boite" || manque "no folder browser: '$boite'"
repondre Annuler
for _ in $(seq 50); do essai boite >/dev/null || break; sleep 0.2; done
[ "$(essai champ)" = "$racine_w" ] || manque "after the folder browser was cancelled the field holds '$(essai champ)'"
DISPLAY=$affichage xdotool windowfocus --sync "$fenetre" 2>/dev/null || true
for _ in 1 2 3 4 5; do [ "$(essai focus)" = 'Vérification de la base de donnée' ] && break; touche Tab; done

# The sound check, report only, from the keyboard (Return on its focused button): the orphan
# file is named and stays.
[ "$(essai focus)" = 'Vérification de la base de donnée' ] || manque "focus on '$(essai focus)' before Return"
touche Return
attendre_ligne 'Suppression du fichier non utilisé : orphelin.wav'
[ -e "$sons/orphelin.wav" ] || manque "the report-only check deleted a file"
lignes_nettoyage() { essai texte | grep -cF 'Suppression du fichier non utilisé : orphelin.wav'; }

# The clean-up asks first, titled "Vérification", naming what would go; nothing is deleted
# before the answer, and no other operation may start meanwhile. Answers with the mouse.
question() {
  cliquer 'Supprimer les incohérence de la base de donnée' || return 1
  local boite=
  for _ in $(seq 300); do boite=$(essai boite) && break; sleep 0.2; done
  [ -n "$boite" ] || { manque "no question before the clean-up"; return 1; }
  [ "$(head -n1 <<<"$boite")" = 'Vérification' ] || manque "question box titled '$(head -n1 <<<"$boite")'"
  grep -qF 'aucun enregistrement de la table Sons sans fichier et 1 fichier du dossier des sons' <<<"$boite" ||
    manque "question: $boite"
  [ -e "$sons/orphelin.wav" ] || manque "a file was deleted before the answer"
  for bouton in 'Vérification de la base de donnée' 'Tester et réparer les bases de données'; do
    [ "$(essai bouton "$bouton" | cut -d' ' -f3)" = 0 ] || manque "button \"$bouton\" enabled during the question"
  done
  repondre "$1"
}
attendre_boutons() {
  for _ in $(seq 300); do
    [ "$(essai bouton 'Vérification de la base de donnée' | cut -d' ' -f3)" = 1 ] && return 0
    sleep 0.2
  done
  manque "buttons still disabled after $1"
}

# "Non": nothing deleted, nothing logged.
question Non
attendre_boutons '"Non"'
[ -e "$sons/orphelin.wav" ] || manque "\"Non\" deleted the orphan file"
[ "$(lignes_nettoyage)" = 1 ] || manque "\"Non\" logged a clean-up"

# "Oui" while another run holds the install root: refused with the error box, nothing deleted.
"$wine" "$essai" verrou "$racine_w" >"$travail/verrou.txt" 2>/dev/null &
verrou_pid=$!
for _ in $(seq 100); do grep -q tenu "$travail/verrou.txt" 2>/dev/null && break; sleep 0.1; done
grep -q tenu "$travail/verrou.txt" || manque "the test could not hold the install root"
question Oui
boite=
for _ in $(seq 300); do boite=$(essai boite) && break; sleep 0.2; done
[ "$boite" = $'Vérification\nUne autre vérification est en cours sur cette installation.' ] ||
  manque "refusal box: '$boite'"
repondre OK
kill "$verrou_pid" 2>/dev/null; wait "$verrou_pid" 2>/dev/null || true
attendre_boutons 'the refusal'
[ -e "$sons/orphelin.wav" ] || manque "the refused clean-up deleted the orphan file"

# "Oui": the orphan goes, the named sound stays, the clean-up's lines follow the check's.
question Oui
for _ in $(seq 300); do [ -e "$sons/orphelin.wav" ] || break; sleep 0.2; done
attendre_boutons 'the clean-up'
[ ! -e "$sons/orphelin.wav" ] || manque "the clean-up left the orphan file"
[ -e "$sons/accueil.wav" ] || manque "the clean-up deleted the named sound"
[ "$(lignes_nettoyage)" = 2 ] || manque "the clean-up's line is not in the log after the check's"

# The test-and-repair run: no web server, so it stops after its checks, and says so.
cliquer 'Tester et réparer les bases de données'
attendre_ligne 'Problème avec IIS. Les tests ne peuvent pas se poursuivre'

echo "--- log:"; essai texte

# The picture: the whole screen, the window on it with the log of the three runs.
DISPLAY=$affichage import -window root "$image"
couleurs=$(identify -format '%k' "$image" 2>/dev/null || echo 0)
[ "$couleurs" -gt 8 ] || manque "the picture $image holds $couleurs colours: no window drawn"

# A close while idle ends the program, with status 0.
essai fermer >/dev/null || manque "no window to close"
statut=
for _ in $(seq 150); do
  if ! kill -0 "$fenetre_pid" 2>/dev/null; then wait "$fenetre_pid" && statut=0 || statut=$?; break; fi
  sleep 0.2
done
fenetre_pid=
[ "$statut" = 0 ] || manque "the program did not end with status 0 after the close (status '${statut:-still running}')"

# A close during a run waits for the run's next safe point. The web server here accepts and
# never answers, so the run waits in its first page request, for as long as its silence
# limit (8 s here): meanwhile the buttons are disabled, and a close leaves the window open,
# saying that it stops; once the request has given up, the program ends by itself, status 0,
# no error shown.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
clients = []
while True: clients.append(s.accept())
' >"$travail/port.txt" &
muet_pid=$!
for _ in $(seq 50); do [ -s "$travail/port.txt" ] && break; sleep 0.1; done
KORVELVERIF_WEB_ORIGIN="http://127.0.0.1:$(head -n1 "$travail/port.txt")" KORVELVERIF_WEB_DELAI_SILENCE=8 \
  DISPLAY=$affichage "$wine" "$programme" >/dev/null 2>&1 &
fenetre_pid=$!
if DISPLAY=$affichage timeout 60 xdotool search --sync --name "^${legende}\$" >/dev/null; then
  cliquer 'Tester et réparer les bases de données'
  for _ in $(seq 150); do essai legende | grep -qF 'Test du serveur web' && break; sleep 0.2; done
  essai legende | grep -qF 'Test du serveur web' || manque "the run never reached its web check: '$(essai legende)'"
  [ "$(essai bouton 'Vérification de la base de donnée' | cut -d' ' -f3)" = 0 ] || manque "buttons enabled during a run"
  essai fermer >/dev/null
  sleep 1
  [ "$(essai legende)" = "$legende — arrêt en cours…" ] || manque "after a close during the run the caption is '$(essai legende)'"
  statut=
  for _ in $(seq 300); do
    if ! kill -0 "$fenetre_pid" 2>/dev/null; then wait "$fenetre_pid" && statut=0 || statut=$?; break; fi
    sleep 0.2
  done
  [ "$statut" = 0 ] || manque "after a close during the run: status '${statut:-still running}' ($(essai boite | tr '\n' ' '))"
else
  manque "the window never appeared for the close during a run"
fi
fenetre_pid=
kill "$muet_pid" 2>/dev/null; wait "$muet_pid" 2>/dev/null || true

# An install root of another type than a string: the error box titled "Vérification" comes
# before the window, which then opens with the field as drawn.
"$wine" reg add "$cle_racine" /v path /t REG_DWORD /d 1 /reg:32 /f >/dev/null
DISPLAY=$affichage "$wine" "$programme" >/dev/null 2>&1 &
fenetre_pid=$!
boite=
for _ in $(seq 150); do boite=$(essai boite) && break; sleep 0.2; done
[ "$boite" = $'Vérification\nType de données incorrect pour \'path\'' ] || manque "start-up error box: '$boite'"
if DISPLAY=$affichage xdotool search --onlyvisible --name "^${legende}\$" >/dev/null 2>&1; then
  manque "the window was shown before the error box"
fi
repondre OK
if DISPLAY=$affichage timeout 60 xdotool search --sync --onlyvisible --name "^${legende}\$" >/dev/null; then
  [ "$(essai champ)" = 'd:\vorizavivur' ] || manque "after the start-up error the field holds '$(essai champ)'"
  essai fermer >/dev/null
else
  manque "the window never appeared after the start-up error"
fi
for _ in $(seq 150); do kill -0 "$fenetre_pid" 2>/dev/null || break; sleep 0.2; done
fenetre_pid=
"$wine" reg delete "$cle_racine" /reg:32 /f >/dev/null

# At 144 dots per inch the window, its font and every measure are half as large again. This
# time the console twin opens it, given no command, and returns at once with status 0.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
DISPLAY=$affichage timeout 60 "$wine" "${programme%.exe}.com" >/dev/null 2>&1 || manque "korvelverif.com with no command: status $?"
if fenetre=$(DISPLAY=$affichage timeout 60 xdotool search --sync --name "^${legende}\$" | head -n1) && [ -n "$fenetre" ]; then
  read -r largeur hauteur <<<"$(taille "$fenetre")"
  echo "window at 144 dpi: ${largeur}x${hauteur}"
  # The height exactly; the width at least the drawing's 632 pixels half as large again (the
  # layout widens beyond where the font, as hinted at each resolution, needs more room).
  [ $((2 * hauteur - 3 * hauteur96)) -ge -3 ] && [ $((2 * hauteur - 3 * hauteur96)) -le 3 ] &&
    [ "$largeur" -ge 948 ] || manque "at 144 dpi ${largeur}x${hauteur}, at 96 ${largeur96}x${hauteur96}"
  essai fermer >/dev/null
else
  manque "the window never appeared at 144 dpi"
fi
for _ in $(seq 150); do [ -z "$(essai legende)" ] && break; sleep 0.2; done
[ -z "$(essai legende)" ] || manque "the window opened by the console twin did not close"
"$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
[ "$echec" -eq 0 ] && echo "window under Wine: all checks passed ($image)"
exit $echec
