#pragma once
// The tool's one window, native Win32: the controls of the form, its layout at the
// monitor's resolution, and its button clicks forwarded to the GUI-free core
// (kv::Verification), which runs them on the window's worker thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/verification.hpp"
#include "gui/commun/formulaire.hpp"
#include "gui/commun/travail.hpp"

namespace kv::gui {

class JournalFenetre;

class TfrmZoltVerif {
public:
  // Creates the window and its controls, hidden, then runs FormCreate.
  TfrmZoltVerif();
  ~TfrmZoltVerif();
  TfrmZoltVerif(const TfrmZoltVerif&) = delete;
  TfrmZoltVerif& operator=(const TfrmZoltVerif&) = delete;

  // Gives the window its designed size (or less where the monitor's free area is smaller),
  // centres it there and shows it.
  void Montrer(int commande);
  // Keyboard navigation between the controls (Tab, Shift+Tab, Space, Return on a button):
  // true when the message was handled.
  bool MessageDeNavigation(MSG& message);
  HWND Fenetre() const { return hwnd_; }

  // Controls, in declaration order.
  HWND txt = nullptr;
  HWND lbl = nullptr;
  HWND cmdVerifBde = nullptr;
  HWND mmo = nullptr;
  HWND cmdReparerBde = nullptr;
  HWND cmdTesterBde = nullptr;
  // Shows the progress of an operation; hidden while idle.
  HWND barProgression = nullptr;
  // The directory field's button, at its right end: the system's folder browser.
  HWND btnParcourir = nullptr;

private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK ProcedureChamp(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR donnees);
  static LRESULT CALLBACK ProcedureJournal(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR);
  LRESULT Message(UINT message, WPARAM w, LPARAM l);

  void CreerControles();
  void AppliquerResolution(UINT dpi);  // font and layout for a monitor's resolution
  void PlacerControles();
  int Echelle(int mesure) const { return MulDiv(mesure, static_cast<int>(dpi_), 96); }
  void FormCreate();
  void Commande(int identifiant, HWND controle);
  void Parcourir();

  void cmdVerifBdeClick(HWND bouton);
  void cmdTesterBdeClick();
  // Runs a work on the worker thread with the buttons disabled; false while another runs.
  bool LancerOperation(std::function<void()> travail);
  // Starts the worker on a work of the running operation (its second step, after a question).
  void Demarrer(std::function<void()> travail);
  void ConfirmerNettoyage(const std::string& racine);
  void Nettoyer(const std::string& racine);
  void OperationTerminee();
  void FinOperation();
  void BoutonsActifs(bool actifs);
  void MontrerProgression(bool occupe);
  void ProgressionChangee();
  void MontrerErreur(const std::string& message);
  std::string TexteRacine() const;
  void Legende(const std::string& texte);

  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  HFONT police_ = nullptr;
  // Measured in the window's font at its resolution, in pixels at 96 dots per inch.
  double echelle_ = 1.0;
  int largeurLbl_ = 0;
  int largeurTexteBarre_ = 0;

  std::unique_ptr<JournalFenetre> journal_;
  std::unique_ptr<Verification> verification_;
  // The report pass run before a clean-up: its lines go nowhere, its progress shows.
  std::unique_ptr<Journal> journalApercu_;
  std::unique_ptr<Verification> apercu_;
  std::function<void()> suite_;  // what follows the running work when it ends normally
  std::thread fil_;
  IssueTravail issue_;  // written by the worker, read once it has ended
  bool operationEnCours_ = false;  // from the click until the operation's last line is in
  bool fermetureDemandee_ = false;
  bool question_ = false;  // the clean-up's question is on the screen
  HWND boutonLance_ = nullptr;  // the button that started the running operation
};

}  // namespace kv::gui
