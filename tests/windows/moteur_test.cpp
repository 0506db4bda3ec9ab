// The Win32 engine backend where the Access classes are missing (Wine has neither ADO's Access
// provider nor DAO 3.6): every probe is false and silent, every repair logs its failure and
// leaves the database as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include "app/journal.hpp"
#include "app/verification.hpp"
#include "engine/moteur.hpp"
#include "outils_windows.hpp"

namespace {

// True when the ProgID resolves to a CLSID, that is, when the class is registered on this machine.
// The tests below skip in that case, since they assert the class is absent.
bool ClasseEnregistree(const wchar_t* nom) {
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(nom, &clsid));
}

// verification_ is built from journal_, and journal_ is declared first, so it is constructed
// first. Each test gets a fresh folder and an empty journal.
class MoteurWindows : public ::testing::Test {
protected:
  kv::JournalMemoire journal_;
  kv::Verification verification_{journal_};
  kvwin::DossierTemporaire d_;
};

TEST_F(MoteurWindows, ProbesOfWhatIsNoDatabaseAreFalseAndSilent) {
  kvwin::EcrireFichier(d_ / "texte.mdb", "ceci n'est pas une base\r\n");
  // Three paths are probed: one that does not exist, a plain text file, and a name holding braces,
  // a semicolon and "DBQ=". The journal must stay empty after all three, so a failed probe writes
  // nothing.
  for (const std::string& chemin : {d_ / "absente.mdb", d_ / "texte.mdb", d_ / "sous{dossier};DBQ=x.mdb"})
    EXPECT_FALSE(verification_.TesterConnexion(chemin)) << chemin;
  EXPECT_TRUE(journal_.Lignes().empty());
}

TEST_F(MoteurWindows, MissingConnectionClassIsAnEngineError) {
  if (ClasseEnregistree(L"ADODB.Connection")) GTEST_SKIP() << "ADODB.Connection is registered here";
  EXPECT_THROW(kv::moteur::CreerConnexion(), kv::moteur::ErreurMoteur);
}

TEST_F(MoteurWindows, RepairWithoutDaoLogsItsFailureAndLeavesTheFile) {
  if (ClasseEnregistree(L"DAO.DBEngine.36")) GTEST_SKIP() << "DAO 3.6 is installed here";
  EXPECT_THROW(kv::moteur::CreerMoteurCompactage(), kv::moteur::ErreurMoteur);

  // A leftover file with the base name plus "1" is created beforehand. After the failed repair
  // that file must be gone, while the base keeps its bytes.
  const std::string base = d_ / "zoridorudirud.mdb";
  kvwin::EcrireFichier(base, "contenu abîmé");
  kvwin::EcrireFichier(base + "1", "reste d'une réparation");
  verification_.ReparerBase(base, d_ / "save");
  // Exactly these two lines, in this order.
  const std::vector<std::string> attendu = {"La base est corrompu réparation en cours", "Réparation échoué"};
  EXPECT_EQ(journal_.Lignes(), attendu);
  EXPECT_EQ(kvwin::LireFichier(base), "contenu abîmé");
  EXPECT_FALSE(kvwin::Existe(base + "1"));
}

TEST_F(MoteurWindows, RepairOfWhatIsNoDatabaseFailsAndLeavesTheFile) {
  const std::string base = d_ / "tavik.mdb";
  kvwin::EcrireFichier(base, "pas une base");
  verification_.ReparerBase(base, d_ / "save");
  const std::vector<std::string> attendu = {"La base est corrompu réparation en cours", "Réparation échoué"};
  EXPECT_EQ(journal_.Lignes(), attendu);
  EXPECT_EQ(kvwin::LireFichier(base), "pas une base");
  EXPECT_FALSE(kvwin::Existe(base + "1"));
}

}  // namespace
