#!/usr/bin/env bash
# Builds the tool and shows it at work on a demo installation of the suite:
# installs what is missing (scripts/setup.sh), builds into build/, makes a fresh demo
# installation under demo/ (tools/standin/demo/kv-demo-suite), registers the stand-in
# Access driver in the demo's own ODBC folder, starts the stand-in web server, runs
# `korvelverif reparer` and `korvelverif verifier` on it, shows the saved log file, and
# opens the window when a display is there. Everything it started is stopped at the end.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
depot=$PWD

bash scripts/setup.sh

echo "== build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

standin=$depot/build/tools/standin
korvelverif=$depot/build/src/cli/korvelverif
demo=$depot/demo
racine=$demo/vorizavivur

serveur=""
# Stops what this script started: the stand-in web server, and the programs started from
# the demo installation (the transfer program the run starts again), found by their path.
arreter() {
  if [ -n "$serveur" ]; then
    kill "$serveur" 2>/dev/null || true
    wait "$serveur" 2>/dev/null || true
  fi
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in
      "$demo"/*) kill -KILL "${p#/proc/}" 2>/dev/null || true ;;
    esac
  done
}
trap arreter EXIT
trap 'exit 130' INT TERM

echo "== demo installation"
arreter  # programs left running by an earlier demo hold files of the old installation
rm -rf "$demo"
"$standin/kv-demo-suite" "$demo"

export KORVELVERIF_REGISTRY=$demo/registre.reg
export ODBCSYSINI=$demo/odbc
export KORVELVERIF_SYSTEM_DIR=$demo/systeme

"$korvelverif" installer-pilote-odbc

"$standin/kv-iis" --port 0 --ecrire-port "$demo/port" --requetes "$demo/requetes.txt" >/dev/null &
serveur=$!
for _ in $(seq 100); do
  [ -s "$demo/port" ] && break
  kill -0 "$serveur" 2>/dev/null || { echo "kv-iis s'est arrêté au démarrage" >&2; exit 1; }
  sleep 0.1
done
[ -s "$demo/port" ] || { echo "kv-iis n'a pas donné son port" >&2; exit 1; }
export KORVELVERIF_WEB_ORIGIN=http://127.0.0.1:$(cat "$demo/port")
echo "Serveur web de remplacement : $KORVELVERIF_WEB_ORIGIN"

# The tool's exit status says what it found (0 nothing, 1 findings, 2 web server, 3 error):
# it is shown, never a reason to stop the demo.
executer() {
  echo
  echo "== korvelverif $*"
  local statut=0
  "$korvelverif" "$@" || statut=$?
  echo "-- code de sortie : $statut"
}

executer reparer
for f in "$racine"/log/*.txt; do
  [ -e "$f" ] && echo "-- journal enregistré : $f"
done
executer verifier

if [ -n "${DISPLAY:-}" ]; then
  echo
  echo "== la fenêtre (fermez-la pour finir)"
  "$korvelverif" || true
fi
