#pragma once
// Opens the window and runs it until it is closed: the Qt window (qt/) or the native
// Win32 one (win32/), whichever the program is built with.

namespace kv::gui {

// The program's exit status once the window has been closed.
int OuvrirFenetre(int& argc, char** argv);

}  // namespace kv::gui
