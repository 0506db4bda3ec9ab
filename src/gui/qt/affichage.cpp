#include "gui/qt/affichage.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace kv::gui {
namespace {

std::string_view Variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur ? std::string_view(valeur) : std::string_view();
}

// The window library aborts the program when it cannot reach the X server it is given,
// so the server is tried first, the same way.
bool ServeurXJoignable(std::string& raison) {
  int ecran = 0;
  xcb_connection_t* connexion = xcb_connect(nullptr, &ecran);
  const bool joignable = xcb_connection_has_error(connexion) == 0;
  xcb_disconnect(connexion);
  if (!joignable) raison = "le serveur X « " + std::string(Variable("DISPLAY")) + " » ne répond pas";
  return joignable;
}

}  // namespace

bool AffichageDisponible(std::string& raison) {
  const std::string_view plateforme = Variable("QT_QPA_PLATFORM");
  if (!plateforme.empty() && !plateforme.starts_with("xcb")) return true;  // offscreen, wayland...
  if (!Variable("DISPLAY").empty()) return ServeurXJoignable(raison);
  if (plateforme.empty() && !Variable("WAYLAND_DISPLAY").empty()) return true;
  raison = "aucun affichage (DISPLAY n'est pas défini)";
  return false;
}

}  // namespace kv::gui
