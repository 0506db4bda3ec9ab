// The window program, started by `korvelverif` when it is given no command: only this
// program loads the window library, so the command line starts like a plain tool.
#include <cstdio>
#include <string>

#include "gui/qt/affichage.hpp"
#include "gui/qt/application.hpp"

int main(int argc, char** argv) {
  std::string raison;
  if (!kv::gui::AffichageDisponible(raison)) {
    const std::string message =
        "korvelverif : impossible d'ouvrir la fenêtre : " + raison + " ; donnez une commande (korvelverif --help)\n";
    std::fputs(message.c_str(), stderr);
    return 3;
  }
  return kv::gui::OuvrirFenetre(argc, argv);
}
