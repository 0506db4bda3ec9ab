#pragma once
// Opens the window and runs it until it is closed. Only the window's start creates the
// GUI application object, so the command line's operations never need a display.
#include "gui/fenetre.hpp"

class QCoreApplication;

namespace kv::gui {

// Installs Qt's translations for the user's locale (folder browser, context menus...).
void ChargerTraductions(QCoreApplication& application);

}  // namespace kv::gui
