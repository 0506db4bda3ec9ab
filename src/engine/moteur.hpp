#pragma once
// The services of the Access database engine the tool calls, and nothing more:
// a connection opened and closed on a connection string (ADODB.Connection), a compaction
// (DAO.DBEngine.36 CompactDatabase), a database opened by alias and the walk over one of
// its tables (BDE TDatabase / TTable).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/erreur.hpp"

namespace kv::moteur {

// Why the engine could not do what it was asked. Only `Dommage` says anything about the
// file's content: a lock held by another program, or a file the engine cannot reach (no
// permission, a path the engine cannot take, not a regular file), says nothing of it.
enum class Cause { Dommage, Verrou, Acces };

// Any failure of the engine; the text says what failed and on what, `raison` says it
// briefly without naming the file.
class ErreurMoteur : public Erreur {
public:
  explicit ErreurMoteur(const std::string& texte, Cause cause = Cause::Dommage, std::string raison = "")
      : Erreur(texte), cause_(cause), raison_(raison.empty() ? texte : std::move(raison)) {}
  Cause cause() const { return cause_; }
  const std::string& raison() const { return raison_; }

private:
  Cause cause_;
  std::string raison_;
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
// How a connection reads its file.
// - Lecteur: as the engine's own readers do, in place: a transaction that a writer left
//   unfinished is rolled back, and the engine's lock files may be created beside the file.
// - SansEcriture: not one byte is written anywhere beside the file; when the file's
//   pending changes would need writing to be read, a private copy is read instead.
enum class ModeSonde { Lecteur, SansEcriture };
// Throws ErreurMoteur when the connection class is not available.
std::unique_ptr<Connexion> CreerConnexion(ModeSonde mode = ModeSonde::Lecteur);

// What the repair of a damaged source put into its copy: the rows back in their own tables,
// and the rows whose table could not be told (its first pages lost), kept apart in a table of
// their own named "lost_and_found" (as SQLite's recovery names it).
struct BilanRecuperation {
  long long lignes = 0;
  long long orphelines = 0;
  std::string methode;  // "sqlite3 .recover", or "ligne à ligne" when that could not be used
  std::string raison;   // why SQLite's recovery was not used
};

class MoteurCompactage {
public:
  virtual ~MoteurCompactage() = default;
  // Writes a compacted and repaired copy of `source` to `destination`, which must not
  // exist; the source is left as it was. Throws ErreurMoteur on any failure.
  virtual void CompactDatabase(const std::string& source, const std::string& destination) = 0;
  // After CompactDatabase: what the repair of a damaged source recovered; none when the
  // source was copied whole, or when the engine does not tell.
  virtual std::optional<BilanRecuperation> Bilan() const { return std::nullopt; }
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
  // The same, as a view that holds until the walk moves (First, Next, Delete) or the table
  // closes: no copy where the engine keeps the value itself.
  virtual std::string_view FieldTextVue(const std::string& champ) {
    copie_ = FieldText(champ);
    return copie_;
  }
  virtual void Next() = 0;
  // Deletes the current record; the record that followed it becomes current (or the end).
  virtual void Delete() = 0;
  virtual void Close() = 0;

private:
  std::string copie_;  // what FieldTextVue returned last, where the engine keeps no value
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
