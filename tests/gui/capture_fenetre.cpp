// Shows the window on a real X server (Xvfb), with a few log lines, and saves what it
// looks like to the file given, for a person to check the layout.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "gui/qt/frm_zolt_verif.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : capture_fenetre FICHIER.png\n");
    return 2;
  }
  QApplication application(argc, argv);
  kv::gui::TfrmZoltVerif fenetre;
  fenetre.AjouteLigne("Vérification de la base de donnée : exemple de ligne du journal");
  fenetre.AjouteLigne("-------");
  fenetre.AjouteLigne("Une ligne bien plus longue que la zone du journal, pour faire paraître la barre de défilement horizontale du journal");
  fenetre.Centrer();
  fenetre.show();

  int statut = 1;
  QTimer::singleShot(1000, &fenetre, [&] {
    const QPixmap image = fenetre.grab();
    statut = image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    std::printf("%s : %dx%d\n", argv[1], image.width(), image.height());
    QApplication::quit();
  });
  QApplication::exec();
  return statut;
}
