#!/usr/bin/env bash
# Start-up of the command line against `sqlite3 --version`, measured in one run by hyperfine
# (interleaved warm runs, no shell): `korvelverif --version`, `--help`, and a command that
# starts and refuses an empty install root. Prints each median and its ratio to the reference.
#   bench/demarrage.sh [BUILD_DIR]   (default: build)
set -euo pipefail
depot=$(cd "$(dirname "$0")/.." && pwd)
programme=${1:-$depot/build}/src/cli/korvelverif
command -v hyperfine >/dev/null || { echo "hyperfine est absent (scripts/setup.sh)" >&2; exit 2; }
[ -x "$programme" ] || { echo "$programme est absent : construisez la cible korvelverif" >&2; exit 2; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N -i --warmup 20 --runs 200 --style none --export-json "$json" \
  "sqlite3 --version" \
  "$programme --version" \
  "$programme --help" \
  "$programme verifier --racine=" >/dev/null

python3 - "$json" <<'PY'
import json, sys
resultats = json.load(open(sys.argv[1]))["results"]
reference = resultats[0]["median"]
print(f"{'commande':<40} {'médiane ms':>10} {'ratio':>6}")
for r in resultats:
    nom = r["command"].split("/")[-1]
    print(f"{nom:<40} {r['median'] * 1000:>10.2f} {r['median'] / reference:>6.2f}")
PY
