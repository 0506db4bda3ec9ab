/*
 * Lays out the form from rectangles drawn for a 632 x 448 area. EchelleHorizontale derives a
 * widening factor from the texts, TailleConception and TailleMinimale size the window with it, and
 * Disposer places each control for the actual client size. Only horizontal measures are scaled;
 * tops and heights stay as drawn.
 */
#include "gui/commun/formulaire.hpp"

#include <algorithm>
#include <cmath>

namespace kv::gui {
namespace {

constexpr int kLargeurConception = 632;
constexpr int kHauteurConception = 448;
constexpr Rectangle kLbl{16, 16, 110, 13};
constexpr Rectangle kTxt{144, 16, 217, 21};
constexpr Rectangle kCmdTesterBde{375, 16, 218, 25};
constexpr Rectangle kMmo{16, 56, 606, 334};
constexpr Rectangle kCmdReparerBde{16, 402, 257, 25};
constexpr Rectangle kCmdVerifBde{288, 402, 257, 25};
constexpr Rectangle kBarProgression{556, 402, 66, 25};

// Margins derived from the drawing: right of the log 632 - (16 + 606) = 10, below it 448 - (56 +
// 334) = 58, bottom row 448 - 402 = 46 from the lower edge, right of the bar 632 - (556 + 66) =
// 10.
constexpr int kMargeDroiteMmo = kLargeurConception - (kMmo.gauche + kMmo.largeur);
constexpr int kMargeBasMmo = kHauteurConception - (kMmo.haut + kMmo.hauteur);
constexpr int kDistanceBasRangee = kHauteurConception - kCmdVerifBde.haut;
constexpr int kMargeDroiteBarre = kLargeurConception - (kBarProgression.gauche + kBarProgression.largeur);

// Rounds to the nearest pixel, for example 257 x 1.1 = 282.7 gives 283.
int X(int mesure, double echelle) { return static_cast<int>(std::lround(mesure * echelle)); }

}  // namespace

double EchelleHorizontale(const std::function<int(std::string_view)>& largeurTexte) {
  double echelle = 1.0;
  const auto besoin = [&](const char* texte, int largeur) {
    // The largest ratio wins and the result never falls below 1. For example, a text 300 pixels
    // wide for 245 available gives about 1.22.
    echelle = std::max(echelle, static_cast<double>(largeurTexte(texte)) / largeur);
  };
  // A label needs a little room before the field, a button's text some on either side.
  besoin(kTexteLbl, kTxt.gauche - kLbl.gauche - 6);
  besoin(kTexteCmdTesterBde, kCmdTesterBde.largeur - 12);
  besoin(kTexteCmdReparerBde, kCmdReparerBde.largeur - 12);
  besoin(kTexteCmdVerifBde, kCmdVerifBde.largeur - 12);
  return echelle;
}

Taille TailleConception(double echelle) { return {X(kLargeurConception, echelle), kHauteurConception}; }

Taille TailleMinimale(double echelle) {
  // Width: the top button's right edge plus 16, that is 375 + 218 + 16 = 609, scaled. Height: 56 +
  // 48 + 58 = 162.
  return {X(kCmdTesterBde.gauche + kCmdTesterBde.largeur + 16, echelle), kMmo.haut + 48 + kMargeBasMmo};
}

Disposition Disposer(int largeur, int hauteur, double echelle, int largeurLbl, int largeurTexteBarre) {
  const auto placer = [echelle](const Rectangle& dessin, int haut) {
    const int gauche = X(dessin.gauche, echelle);
    // The width is the scaled right edge minus the scaled left edge, so rounding never opens or
    // closes the gaps between neighbouring controls.
    return Rectangle{gauche, haut, X(dessin.gauche + dessin.largeur, echelle) - gauche, dessin.hauteur};
  };
  const int basRangee = hauteur - kDistanceBasRangee;
  Disposition d;
  d.lbl = {X(kLbl.gauche, echelle), kLbl.haut, std::max(X(kLbl.largeur, echelle), largeurLbl), kLbl.hauteur};
  d.txt = placer(kTxt, kTxt.haut);
  d.cmdTesterBde = placer(kCmdTesterBde, kCmdTesterBde.haut);
  // The scaled right margin, found by the same difference of scaled edges; at scale 1 it is 632 -
  // 622 = 10.
  const int margeDroite = X(kLargeurConception, echelle) - X(kLargeurConception - kMargeDroiteMmo, echelle);
  d.mmo = {X(kMmo.gauche, echelle), kMmo.haut, std::max(0, largeur - margeDroite - X(kMmo.gauche, echelle)),
           std::max(0, hauteur - kMargeBasMmo - kMmo.haut)};
  d.cmdReparerBde = placer(kCmdReparerBde, basRangee);
  d.cmdVerifBde = placer(kCmdVerifBde, basRangee);
  const int droite = largeur - X(kMargeDroiteBarre, echelle);
  // The bar keeps its right edge and grows to the left when its text needs more width than it has.
  const int largeurBarre = std::max(droite - X(kBarProgression.gauche, echelle), largeurTexteBarre);
  d.barProgression = {droite - largeurBarre, basRangee, largeurBarre, kBarProgression.hauteur};
  return d;
}

}  // namespace kv::gui
