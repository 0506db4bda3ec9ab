#include "util/odbc_dsn.hpp"

#include "util/fichiers.hpp"

namespace kv {

std::string ListeAttributsDsn(const std::string& nomSource, const std::string& description,
                              const std::string& fichierBase) {
  std::string liste;
  liste += "DSN=" + nomSource;
  liste += '\0';
  liste += "DESCRIPTION=" + description;
  liste += '\0';
  liste += "DBQ=" + fichierBase;
  liste += '\0';
  liste += '\0';
  return liste;
}

bool CreerDsnOdbc(const std::string& pilote, const std::string& nomSource, const std::string& description,
                  const std::string& fichierBase, bool forcer) {
  bool resultat = false;

  // A NUL would end a value early inside the attribute list and turn the rest of the text into
  // attributes of its own.
  for (const std::string* valeur : {&pilote, &nomSource, &description, &fichierBase})
    if (valeur->find('\0') != std::string::npos) return resultat;

  const std::string dbq = plateforme::LireDbqSourceSysteme(nomSource);
  if (!dbq.empty() && !forcer && SystemeFichiersReel().FichierExiste(fichierBase)) return resultat;

  resultat = plateforme::AjouterSourceSysteme(pilote, ListeAttributsDsn(nomSource, description, fichierBase));
  return resultat;
}

}  // namespace kv
