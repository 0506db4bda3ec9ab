/*
 * Builds the French question shown before a clean-up, from the counts the report pass left in
 * apercu.sons, or an empty string when both counts are zero.
 */
#include "gui/commun/nettoyage.hpp"

namespace kv::gui {
namespace {

// "aucun fichier", "1 fichier", "2 fichiers".
std::string Nombre(long long n, const std::string& nom) {
  // Traced: 0 gives "aucun fichier", 1 gives "1 fichier", 3 gives "3 fichiers".
  if (n == 0) return "aucun " + nom;
  return std::to_string(n) + " " + nom + (n > 1 ? "s" : "");
}

}  // namespace

std::string QuestionNettoyage(const Resultat& apercu) {
  // A result without sons counts as nothing to delete.
  const long long enregistrements = apercu.sons ? apercu.sons->EnregistrementsASupprimer() : 0;
  const long long fichiers = apercu.sons ? apercu.sons->FichiersASupprimer() : 0;
  if (enregistrements == 0 && fichiers == 0) return {};
  return "Le nettoyage va supprimer définitivement " + Nombre(enregistrements, "enregistrement") +
         " de la table Sons sans fichier et " + Nombre(fichiers, "fichier") +
         " du dossier des sons sans enregistrement.\n\nContinuer ?";
}

}  // namespace kv::gui
