// Stopping programs by image name, and starting a program or a document detached.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/processus_essai.hpp"
#include "support/temporaire.hpp"
#include "util/processus.hpp"
#include "util/texte.hpp"

namespace {

using kvtest::NomUnique;
using kvtest::ProcessusLance;
using kvtest::Standin;

// Starts a copy of the stand-in "zolt.exe" under the given file name; the names are longer
// than the 15 characters the kernel keeps of a program's name.
std::unique_ptr<ProcessusLance> LancerCopie(const kvtest::DossierTemporaire& dossier, const std::string& sousDossier,
                                            const std::string& nom) {
  // The copy goes to dossier/sousDossier/nom, so the same file name can run from several folders
  // at once; the process is started with the path as its only argument.
  const auto chemin = dossier / sousDossier / nom;
  kvtest::CopierProgramme(Standin("zolt.exe"), chemin);
  return std::make_unique<ProcessusLance>(std::vector<std::string>{chemin.string()});
}

// All eight programs run at once: the four targets differ from the requested name only in letter
// case or folder, while the others add a suffix, cut the extension, add a prefix, or run another
// file from a folder bearing that name.
TEST(TuerProcessus, TueChaqueInstanceQuelleQueSoitLaCasseEtRienDAutre) {
  kvtest::DossierTemporaire dossier;
  std::vector<std::unique_ptr<ProcessusLance>> cibles;
  cibles.push_back(LancerCopie(dossier, "a", NomUnique("ZoLt.exe")));
  cibles.push_back(LancerCopie(dossier, "a", NomUnique("zolt.exe")));
  cibles.push_back(LancerCopie(dossier, "b", NomUnique("ZOLT.EXE")));
  cibles.push_back(LancerCopie(dossier, "c", NomUnique("zolt.exe")));
  std::vector<std::unique_ptr<ProcessusLance>> autres;
  autres.push_back(LancerCopie(dossier, "a", NomUnique("zolt.exe.old")));
  autres.push_back(LancerCopie(dossier, "a", NomUnique("zolt.ex")));
  autres.push_back(LancerCopie(dossier, "a", "x" + NomUnique("zolt.exe")));
  // The folder has the requested name but the file does not, so only the file name may be
  // compared, never the directory part of the path.
  autres.push_back(LancerCopie(dossier, NomUnique("zolt.exe"), "autre.exe"));
  // posix_spawn returns once each program runs its own file: nothing to wait for.
  EXPECT_TRUE(kv::TuerProcessus(NomUnique("zolt.exe")));
  // AttendreFin fills signal with the signal that ended the process, so each target must have
  // ended through SIGKILL.
  for (const auto& p : cibles) {
    int signal = 0;
    ASSERT_TRUE(p->AttendreFin(signal));
    EXPECT_EQ(signal, SIGKILL);
  }
  // Each non-matching program is still running, which shows the match is exact on the whole file
  // name.
  for (const auto& p : autres) EXPECT_TRUE(p->EnCours());
  // The second call finds no match and returns false, so the return value tells whether any
  // process matched.
  EXPECT_FALSE(kv::TuerProcessus(NomUnique("zolt.exe"))) << "none left to stop";
}

// One row of the parameter table; tue says both what TuerProcessus returns and whether the program
// must end.
struct Nommage {
  std::string fichier;   // the running program's file name
  std::string demande;   // the image name asked for
  bool tue;
};

// gtest uses this PrintTo to name a failing row as "file / asked" instead of dumping the struct's
// bytes.
void PrintTo(const Nommage& n, std::ostream* os) { *os << n.fichier << " / " << n.demande; }

class ReglesDeNom : public testing::TestWithParam<Nommage> {};

// The rows show that case folding covers ASCII only: "ÉTé.EXE" matches "Été.exe" because É is
// written the same in both, while "été.exe" and "ÉTÉ.EXE" do not, and "gardix" misses because the
// extension is part of the name.
TEST_P(ReglesDeNom, SeulsAaZChangentDeCasse) {
  kvtest::DossierTemporaire dossier;
  const std::string fichier = NomUnique(GetParam().fichier);
  const auto programme = LancerCopie(dossier, "d", fichier);
  // A name starting with "/" asks for the whole path, written in capitals.
  std::string demande = NomUnique(GetParam().demande);
  // For the "/" row the request becomes the full path, upper-cased by MajusculesAscii, and it is
  // expected to match.
  if (GetParam().demande.starts_with("/")) demande = kv::MajusculesAscii((dossier / "d" / fichier).string());
  EXPECT_EQ(kv::TuerProcessus(demande), GetParam().tue) << demande;
  int signal = 0;
  // A program expected to die gets up to 20 s; one expected to live gets 300 ms, and AttendreFin
  // returning false then shows it was not killed.
  EXPECT_EQ(programme->AttendreFin(signal, std::chrono::milliseconds(GetParam().tue ? 20000 : 300)), GetParam().tue);
}

INSTANTIATE_TEST_SUITE_P(
    Noms, ReglesDeNom,
    testing::Values(Nommage{"vezavuridavivoz.exe", "VezaVuridavivoz.EXE", true},
                    Nommage{"Été.exe", "ÉTé.EXE", true},
                    Nommage{"Été.exe", "été.exe", false},
                    Nommage{"Été.exe", "ÉTÉ.EXE", false},
                    Nommage{"gardix.exe", "gardix", false},
                    Nommage{"tavik.exe", "/", true}));

TEST(LancerProgramme, DemarreDetacheAvecSesParametresEtRevientAussitot) {
  kvtest::DossierTemporaire dossier;
  const auto programme = dossier / NomUnique("vezavuridavivoz.exe");
  kvtest::CopierProgramme(Standin("kv-essai-processus"), programme);
  const auto note = dossier / "note";

  // The program runs until stopped: the call returning at all shows it does not wait.
  kv::LancerProgramme(programme.string(), "noter \"" + note.string() + "\" \"deux mots\" \"a;b $(c)\"", 1);
  // The started program writes the note itself, so the test polls for the file instead of assuming
  // it already exists.
  ASSERT_TRUE(kvtest::AttendreQue([&] { return std::filesystem::exists(note); }));

  std::istringstream lignes(kvtest::LireFichier(note));
  pid_t pid = 0;
  pid_t session = 0;
  // The first line holds the child's pid and session id; ignore() drops the newline that ends it
  // before getline reads the arguments.
  lignes >> pid >> session;
  lignes.ignore();
  // A session id equal to the pid means the child leads a new session, and differing from
  // getsid(0) shows it left the test's session.
  EXPECT_EQ(session, pid) << "a session of its own";
  EXPECT_NE(session, getsid(0));
  std::vector<std::string> recus;
  for (std::string l; std::getline(lignes, l);) recus.push_back(l);
  // Each quoted parameter arrives as one argument with its space, ";" and "$(c)" kept as written,
  // so no shell expanded the parameter string.
  EXPECT_EQ(recus, (std::vector<std::string>{"deux mots", "a;b $(c)"}));

  EXPECT_TRUE(kv::TuerProcessus(NomUnique("vezavuridavivoz.exe")));
  // Reaped once ended: no zombie stays behind.
  EXPECT_TRUE(kvtest::AttendreQue([&] { return !kvtest::ProcessusExiste(pid); }));
}

// A script named xdg-open, alone on PATH, appends its arguments to trace; the document name
// contains "; touch x.txt", which a command built as shell text would split.
TEST(LancerProgramme, UnDocumentSOuvreAvecXdgOpenEtUnFichierAbsentPasDuTout) {
  kvtest::DossierTemporaire dossier;
  const auto trace = dossier / "trace";
  kvtest::EcrireFichier(dossier / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + trace.string() + "\"\n");
  // owner_all includes execute permission, which the script needs in order to run.
  std::filesystem::permissions(dossier / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  kvtest::VariableTemporaire chemin("PATH", (dossier / "bin").string());
  const auto document = dossier / "rapport; touch x.txt";
  kvtest::EcrireFichier(document, "texte");

  // The missing file is launched first: had it started anything, trace would hold an extra line.
  kv::LancerProgramme((dossier / "absent.txt").string(), "", 1);
  kv::LancerProgramme(document.string(), "", 1);
  ASSERT_TRUE(kvtest::AttendreQue([&] { return std::filesystem::exists(trace); }));
  // Waiting for the final newline keeps the test from reading the trace while printf is still
  // writing it.
  ASSERT_TRUE(kvtest::AttendreQue([&] { return kvtest::LireFichier(trace).ends_with("\n"); }));
  // Exactly one line, the whole document path as a single argument: the absent file started
  // nothing and the ";" stayed inside the name.
  EXPECT_EQ(kvtest::LireFichier(trace), document.string() + "\n");
}

}  // namespace
