/*
 * Tests the in-memory log and how it is saved to a file. JournalMemoire splits each added text on
 * CR, LF or CRLF into lines and passes each line to an optional observer. SansCaracteresDeControle
 * and Verification keep a single operations line on one line by turning control characters into
 * '?'. The saving side gets a name from the date and time, with a number after the first save in a
 * second. It writes the lines as Windows-1252 with CRLF, never writes through a planted link, and
 * reports a failed creation with the path and the system's reason.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/journal.hpp"
#include "app/journal_fichier.hpp"
#include "app/verification.hpp"
#include "support/temporaire.hpp"
#include "util/erreur.hpp"
#include "util/texte.hpp"
#include "util/windows1252.hpp"

namespace {

TEST(Journal, AnEntryShowsAsTheLinesItHolds) {
  kv::JournalMemoire journal;
  journal.AjouteLigne("Test des bases de données");
  journal.AjouteLigne("");
  journal.AjouteLigne("\r\nArrêt\r\nDémarrage\r\n");
  journal.AjouteLigne("a\nb\rc");
  // A leading break gives an empty first line, a trailing break an empty last line, and an empty
  // text one empty line. A lone CR or a lone LF also breaks, so "a\nb\rc" gives three lines.
  const std::vector<std::string> attendu{"Test des bases de données", "", "", "Arrêt", "Démarrage", "", "a", "b", "c"};
  EXPECT_EQ(journal.Lignes(), attendu);
}

TEST(Journal, TheObserverSeesEachLineAsItIsAdded) {
  std::vector<std::string> vues;
  // The lambda captures vues by reference and is called once per split line, so "un\r\ndeux" gives
  // two calls: CRLF counts as one break.
  kv::JournalMemoire journal([&](const std::string& ligne) { vues.push_back(ligne); });
  journal.AjouteLigne("un\r\ndeux");
  EXPECT_EQ(vues, (std::vector<std::string>{"un", "deux"}));
}

TEST(Journal, ControlCharactersInAValueBecomeQuestionMarks) {
  const std::pair<std::string, std::string> cas[] = {
      {"son\nToutes les bases de données sont ok", "son?Toutes les bases de données sont ok"},
      {"a\rb\r\nc", "a?b??c"},
      {std::string("nul\0tab\tesc\x1B del\x7F", 17), "nul?tab?esc? del?"},
      {"c1 \xC2\x85 \xC2\x9F fin", "c1 ? ? fin"},            // NEL and the other C1 controls
      {"sep \xE2\x80\xA8 \xE2\x80\xA9", "sep ? ?"},          // line and paragraph separators
      {"Réparation échoué € \xC2\xA0 \xE2\x80\xA6", "Réparation échoué € \xC2\xA0 \xE2\x80\xA6"},
      {"coupé \xC2", "coupé \xC2"},
  };
  for (const auto& [valeur, attendu] : cas) EXPECT_EQ(kv::SansCaracteresDeControle(valeur), attendu) << valeur;
}

// The operations' log lines never break on a name; a command's output keeps its lines.
TEST(Journal, AnOperationsLineStaysOneLine) {
  kv::JournalMemoire journal;
  kv::Verification verification(journal);
  verification.AjouteLigne("Suppression du fichier non utilisé : x\nToutes les bases de données sont ok");
  // AjouteLigne keeps its text as one line, with \n turned into '?'. AjouteLignes splits on breaks
  // like the journal, then replaces the ESC inside a line, so "Arrêt\x1B[2J" becomes "Arrêt?[2J".
  verification.AjouteLignes("\r\nArrêt\x1B[2J\r\nDémarrage\r\n");
  EXPECT_EQ(journal.Lignes(),
            (std::vector<std::string>{"Suppression du fichier non utilisé : x?Toutes les bases de données sont ok", "",
                                      "Arrêt?[2J", "Démarrage", ""}));
}

TEST(FichierJournal, NameIsTheDateAndTimeSeparatedBySpaces) {
  // Fields are year, month, day, hour, minute and second, each after the year padded to two
  // digits: 3 gives "03", 0 gives "00".
  EXPECT_EQ(kv::NomFichierJournal({2024, 3, 5, 7, 8, 9}), "KorvelVerif 2024 03 05 07 08 09.txt");
  EXPECT_EQ(kv::NomFichierJournal({2024, 12, 31, 23, 59, 0}), "KorvelVerif 2024 12 31 23 59 00.txt");
}

TEST(FichierJournal, ContentIsWindows1252WithCrLfAfterEveryLine) {
  // Every line, the empty one and the last included, ends in CRLF. é, € and œ have Windows-1252
  // bytes, while ✓ has none and becomes '?'. An empty vector gives an empty string.
  EXPECT_EQ(kv::ContenuFichierJournal({"Programmes fermés", "", "€ œ ✓"}),
            "Programmes ferm\xE9s\r\n\r\n\x80 \x9C ?\r\n");
  EXPECT_EQ(kv::ContenuFichierJournal({}), "");
}

TEST(FichierJournal, Utf8ToWindows1252ReplacesWhatItCannotWrite) {
  const std::pair<std::string, std::string> cas[] = {
      {"Réparation échoué", "R\xE9paration \xE9\x63hou\xE9"},
      {"\xC3", "?"},               // cut sequence
      {"\xFF" "a", "?a"},          // invalid lead byte
      {"\xF0\x9F\x98\x80", "?"},   // outside the code page
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},
  };
  // A cut sequence or an invalid lead byte gives one '?' and reading resumes at the next byte. A
  // valid character outside the code page, even four bytes long, also gives a single '?'.
  for (const auto& [utf8, attendu] : cas) EXPECT_EQ(kv::Utf8VersWindows1252(utf8), attendu) << utf8;
}

TEST(FichierJournal, NameIsNumberedFromTheSecondOfASecond) {
  // Number 1 adds nothing; from 2 on, " (n)" goes before ".txt".
  EXPECT_EQ(kv::NomFichierJournal({2024, 3, 5, 7, 8, 9}, 1), "KorvelVerif 2024 03 05 07 08 09.txt");
  EXPECT_EQ(kv::NomFichierJournal({2024, 3, 5, 7, 8, 9}, 2), "KorvelVerif 2024 03 05 07 08 09 (2).txt");
  EXPECT_EQ(kv::NomFichierJournal({2024, 3, 5, 7, 8, 9}, 12), "KorvelVerif 2024 03 05 07 08 09 (12).txt");
}

// Logs saved in the same second never replace one another: each gets the next number.
TEST(FichierJournal, SavesTheWholeLogUnderAFreeName) {
  kvtest::DossierTemporaire dossier;
  kv::JournalMemoire journal;
  const kv::DateHeure moment{2024, 3, 5, 10, 11, 12};
  std::vector<std::string> chemins;
  for (const char* ligne : {"premier", "second", "troisième"}) {
    journal.AjouteLigne(ligne);
    // All three saves share one second, so each takes the next free number and holds the whole log
    // as it stands at that call.
    chemins.push_back(kv::EnregistrerJournal(journal, kv::SystemeFichiersReel(), dossier.Texte(), moment));
  }
  EXPECT_EQ(chemins, (std::vector<std::string>{dossier.Texte() + "KorvelVerif 2024 03 05 10 11 12.txt",
                                               dossier.Texte() + "KorvelVerif 2024 03 05 10 11 12 (2).txt",
                                               dossier.Texte() + "KorvelVerif 2024 03 05 10 11 12 (3).txt"}));
  EXPECT_EQ(kvtest::LireFichier(chemins[0]), "premier\r\n");
  EXPECT_EQ(kvtest::LireFichier(chemins[1]), "premier\r\nsecond\r\n");
  EXPECT_EQ(kvtest::LireFichier(chemins[2]), "premier\r\nsecond\r\ntroisi\xE8me\r\n");
  // Exactly three entries means each save left only its own file in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.Chemin()), {}), 3) << "no temporary file left";
}

// Links planted in the log folder, at the temporary names or at the log's own name, are
// never written through: the file they lead to keeps its bytes, and the log is saved.
TEST(FichierJournal, ALinkPlantedInTheFolderIsNeverWrittenThrough) {
  const std::string nom = "KorvelVerif 2024 03 05 10 11 12.txt";
  for (const std::string& planque : {nom + ".kvtmp", nom + ".kvtmp1", nom}) {
    SCOPED_TRACE(planque);
    kvtest::DossierTemporaire dehors, dossier;
    kvtest::EcrireFichier(dehors / "cible", "à garder");
    std::filesystem::create_symlink(dehors / "cible", dossier / planque);
    if (planque == nom + ".kvtmp1") std::filesystem::create_symlink(dehors / "autre", dossier / (nom + ".kvtmp"));
    kv::JournalMemoire journal;
    journal.AjouteLigne("journal");

    const std::string chemin = kv::EnregistrerJournal(journal, kv::SystemeFichiersReel(), dossier.Texte(),
                                                      {2024, 3, 5, 10, 11, 12});

    EXPECT_EQ(kvtest::LireFichier(dehors / "cible"), "à garder");
    EXPECT_FALSE(std::filesystem::exists(dehors / "autre"));
    // The returned path may differ from nom, but it must be a regular file holding the log.
    EXPECT_FALSE(std::filesystem::is_symlink(chemin));
    EXPECT_EQ(kvtest::LireFichier(chemin), "journal\r\n");
  }
}

TEST(FichierJournal, AMissingFolderIsAnErrorWithThePathAndTheReason) {
  kvtest::DossierTemporaire dossier;
  kv::JournalMemoire journal;
  journal.AjouteLigne("x");
  // The trailing slash makes this a folder path that was never created, so creating the file fails
  // with ENOENT.
  const std::string dossierAbsent = dossier.Texte() + "log/";
  try {
    kv::EnregistrerJournal(journal, kv::SystemeFichiersReel(), dossierAbsent, {2024, 3, 5, 10, 11, 12});
    FAIL() << "no error for a missing folder";
  } catch (const kv::Erreur& e) {
    // The message quotes the full file path, then ". " and the system's text for the error.
    EXPECT_EQ(std::string(e.what()),
              "Impossible de créer le fichier \"" + dossierAbsent + "KorvelVerif 2024 03 05 10 11 12.txt\". " +
                  std::strerror(ENOENT));
  }
}

}  // namespace
