#pragma once
// The services of the Access database engine the tool calls, and nothing more:
// a connection opened and closed on a connection string (ADODB.Connection), a compaction
// (DAO.DBEngine.36 CompactDatabase), a database opened by alias and the walk over one of
// its tables (BDE TDatabase / TTable).
#include <memory>
#include <string>

#include "util/erreur.hpp"

namespace kv::moteur {

// Any failure of the engine; the text says what failed and on what.
class ErreurMoteur : public Erreur {
public:
  using Erreur::Erreur;
};

// "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" and the path as written, braced only when
// it holds ";", "{", "}" or a leading or trailing space (see ValeurConnexion). Throws
// ErreurMoteur for a path holding a NUL.
std::string ChaineConnexionAccess(const std::string& cheminBase);

class Connexion {
public:
  virtual ~Connexion() = default;
  // Throws ErreurMoteur whenever the file cannot be opened as a database.
  virtual void Open(const std::string& chaineConnexion) = 0;
  virtual void Close() = 0;
};
// Throws ErreurMoteur when the connection class is not available.
std::unique_ptr<Connexion> CreerConnexion();

class MoteurCompactage {
public:
  virtual ~MoteurCompactage() = default;
  // Writes a compacted and repaired copy of `source` to `destination`, which must not
  // exist; the source is left as it was. Throws ErreurMoteur on any failure.
  virtual void CompactDatabase(const std::string& source, const std::string& destination) = 0;
};
// Throws ErreurMoteur when the engine class is not available.
std::unique_ptr<MoteurCompactage> CreerMoteurCompactage();

class Table {
public:
  virtual ~Table() = default;
  virtual void Open() = 0;         // throws when the table does not exist
  // Whether records of the open table can be deleted (not so from a view).
  virtual bool Supprimable() { return true; }
  virtual void First() = 0;
  virtual bool Eof() = 0;
  // The field's value as text (null gives ""); throws when the field does not exist.
  virtual std::string FieldText(const std::string& champ) = 0;
  virtual void Next() = 0;
  // Deletes the current record; the record that followed it becomes current (or the end).
  virtual void Delete() = 0;
  virtual void Close() = 0;
};

class Base {
public:
  virtual ~Base() = default;
  // Opens the database the alias leads to; throws ErreurMoteur when it cannot.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // A table of the open database, not yet opened.
  virtual std::unique_ptr<Table> CreerTable(const std::string& nomTable) = 0;
};
// A database component on an alias ("aliasZoltDestin"), not yet opened.
std::unique_ptr<Base> CreerBase(const std::string& alias);

}  // namespace kv::moteur
