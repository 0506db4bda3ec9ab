#pragma once
// Opens the window and runs it until it is closed. Only the window's start creates the
// GUI application object, so the command line's operations never need a display.

class QCoreApplication;

namespace kv::gui {

// Installs Qt's translations for the user's locale (folder browser, context menus...).
void ChargerTraductions(QCoreApplication& application);

// The program's exit status once the window has been closed.
int OuvrirFenetre(int& argc, char** argv);

}  // namespace kv::gui
