"""Validates a korvelverif JSON report against its schema: valider_rapport.py SCHEMA RAPPORT."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    rapport = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
erreurs = list(jsonschema.Draft202012Validator(schema).iter_errors(rapport))
for e in erreurs:
    print(f"{'/'.join(map(str, e.absolute_path))}: {e.message}", file=sys.stderr)
sys.exit(1 if erreurs else 0)
