#pragma once
// Whether the window can be shown here, asked before the window library is started.
#include <string>

namespace kv::gui {

// True when the window can be shown; otherwise `raison` says what is missing.
bool AffichageDisponible(std::string& raison);

}  // namespace kv::gui
