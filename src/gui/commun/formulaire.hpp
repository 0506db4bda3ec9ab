#pragma once
// The form TfrmZoltVerif as drawn, whatever draws it: its texts, and where each control
// stands in a client area of a given size. The Qt window and the Win32 window both place
// their controls from here, in pixels at 96 dots per inch (each window scales to its screen).
#include <functional>
#include <string_view>

namespace kv::gui {

// The application's title: the title of its message boxes.
inline constexpr const char* kTitreApplication = "Vérification";
// The window's caption.
inline constexpr const char* kLegendeFenetre = "Vérification des bases de donnée";
// The caption while a close waits for the run's next safe point.
inline constexpr const char* kLegendeArret = "Vérification des bases de donnée — arrêt en cours…";
inline constexpr const char* kTexteLbl = "Chemin (d:\\vorizavivur) :";
inline constexpr const char* kTexteTxt = "d:\\vorizavivur";  // until the registry is read
inline constexpr const char* kTexteCmdVerifBde = "Vérification de la base de donnée";
inline constexpr const char* kTexteCmdReparerBde = "Supprimer les incohérence de la base de donnée";
inline constexpr const char* kTexteCmdTesterBde = "Tester et réparer les bases de données";

struct Rectangle {
  int gauche = 0;
  int haut = 0;
  int largeur = 0;
  int hauteur = 0;
  bool operator==(const Rectangle&) const = default;
};

struct Taille {
  int largeur = 0;
  int hauteur = 0;
};

// Where every control stands.
struct Disposition {
  Rectangle lbl, txt, cmdTesterBde, mmo, cmdReparerBde, cmdVerifBde, barProgression;
};

// How much wider than drawn the layout must be for the window's font (1: as drawn): where
// the label's or a button's text needs more room than the drawing gives it, every horizontal
// measure grows in proportion. `largeurTexte` measures a UTF-8 text in the window's font.
double EchelleHorizontale(const std::function<int(std::string_view)>& largeurTexte);

// The client area as designed (632 x 448), and the smallest that still shows the field and
// the three buttons whole with a few lines of the log, both widened by `echelle`.
Taille TailleConception(double echelle);
Taille TailleMinimale(double echelle);

// The controls of a client area of `largeur` x `hauteur`: the top row and the log's left
// and top edges stay where they are; the log keeps its right and bottom margins, so it grows
// with the window; the bottom row keeps its distance from the lower edge; the progress bar
// stands right of the report-only button, right-aligned with the log, at least
// `largeurTexteBarre` wide. The label is as wide as drawn, or as its text (`largeurLbl`).
Disposition Disposer(int largeur, int hauteur, double echelle, int largeurLbl, int largeurTexteBarre);

}  // namespace kv::gui
