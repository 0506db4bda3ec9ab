#pragma once
// An operation's result as machines read it: a JSON report (its schema is
// doc/rapport.schema.json, versioned by "version_schema") and one monitoring-plugins status
// line with performance data.
#include <string>

#include "app/resultat.hpp"

namespace kv {

// Raised by a change of the report's meaning (a field removed or changed); new fields keep it.
constexpr int kVersionSchemaRapport = 1;

// The report, indented, ending with a line break.
std::string RapportJson(const Resultat& resultat);

// "KORVELVERIF WARNING - base zoridorudirud restaurée | bases_ok=3;;;0;3 ...", no line break.
std::string LigneSupervision(const Resultat& resultat);

}  // namespace kv
