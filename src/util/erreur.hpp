#pragma once
// Errors that end an operation. Their text is the message shown to the user as it stands
// (the window appends "." by the usual rule; the command line prints it on stderr).
#include <stdexcept>
#include <string>

namespace kv {

class Erreur : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A registry value of a type other than a string ("Type de données incorrect pour '%s'").
class ErreurRegistre : public Erreur {
public:
  using Erreur::Erreur;
};

// A date-time that cannot be encoded (a year of 10000 or later).
class ErreurConversion : public Erreur {
public:
  using Erreur::Erreur;
};

}  // namespace kv
