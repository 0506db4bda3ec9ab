// The database opened by alias: the ODBC system data source of the alias's name (the first
// letter's case aside; Windows compares source names without case), walked through a
// keyset-driven cursor so that a deleted record leaves the cursor on the one that followed.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <vector>

#include "engine/chaine_connexion.hpp"
#include "engine/moteur.hpp"
#include "engine/win32/com.hpp"
#include "util/texte.hpp"

namespace kv::moteur {
namespace {

using win32::Large;
using win32::Utf8;

// Collects every diagnostic record of the handle, starting at record 1 and stopping at the first
// call that does not return SQL_SUCCESS, and joins them with " ; ". A handle with no records
// yields the generic text.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE poignee) {
  std::string texte;
  SQLWCHAR etat[6];
  SQLWCHAR message[1024];
  SQLINTEGER natif = 0;
  SQLSMALLINT longueur = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRecW(type, poignee, i, etat, &natif, message, 1024, &longueur) == SQL_SUCCESS; ++i) {
    if (!texte.empty()) texte += " ; ";
    texte += Utf8(reinterpret_cast<const wchar_t*>(message));
  }
  return texte.empty() ? "erreur ODBC" : texte;
}

// SQL_SUCCESS_WITH_INFO counts as success, so a driver warning does not fail a call.
bool Reussi(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One connection, shared by the base and its tables; freed with the last of them.
struct ConnexionOdbc {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connectee = false;
  // The order matters: the connection is disconnected before its handle is freed, and the
  // connection handle is freed before the environment that owns it.
  ~ConnexionOdbc() {
    if (connectee) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// A cursor over "SELECT * FROM" one table. Every method except Open and Close throws until Open
// succeeds. colonnes_ and valeurs_ run in parallel: valeurs_ holds the current row as UTF-8 texts
// and is empty at the end.
class TableOdbc final : public Table {
public:
  TableOdbc(std::shared_ptr<ConnexionOdbc> connexion, std::string nom) : connexion_(std::move(connexion)), nom_(std::move(nom)) {}
  ~TableOdbc() override { Close(); }

  void Open() override {
    // Reopening frees the previous statement and starts again from the first row.
    Close();
    if (!Reussi(SQLAllocHandle(SQL_HANDLE_STMT, connexion_->dbc, &stmt_))) {
      // Resets the handle so that Close and VerifierOuverte treat the table as closed.
      stmt_ = SQL_NULL_HSTMT;
      throw ErreurMoteur("Impossible d'ouvrir la table '" + nom_ + "' : " + Diagnostic(SQL_HANDLE_DBC, connexion_->dbc));
    }
    // A keyset cursor with lock concurrency lets SQLSetPos delete the current row. Deleted rows
    // stay in the keyset, flagged in etat_.
    SQLSetStmtAttrW(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    SQLSetStmtAttrW(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
    // With this attribute the driver writes each fetched row's status into etat_, which Aller
    // reads.
    SQLSetStmtAttrW(stmt_, SQL_ATTR_ROW_STATUS_PTR, &etat_, 0);

    const std::wstring requete = L"SELECT * FROM " + NomCite();
    if (!Reussi(SQLExecDirectW(stmt_, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(requete.c_str())), SQL_NTS))) {
      // The diagnostics are read before Close, because freeing the statement discards them.
      const std::string message = Diagnostic(SQL_HANDLE_STMT, stmt_);
      Close();
      throw ErreurMoteur("Impossible d'ouvrir la table '" + nom_ + "' : " + message);
    }
    SQLSMALLINT nombre = 0;
    SQLNumResultCols(stmt_, &nombre);
    colonnes_.clear();
    // Column numbers start at 1. Each name is read into a buffer of 256 wide characters.
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(nombre); ++i) {
      SQLWCHAR nom[256] = {};
      SQLSMALLINT longueur = 0;
      SQLColAttributeW(stmt_, i, SQL_DESC_NAME, nom, sizeof nom, &longueur, nullptr);
      colonnes_.push_back(Utf8(reinterpret_cast<const wchar_t*>(nom)));
    }
    // On an empty table eof_ becomes true straight away.
    Aller(SQL_FETCH_FIRST);
  }

  // A view (an Access query) reads like a table, but a record deleted through it is deleted
  // from the tables under it: the driver's catalog tells one from the other.
  bool Supprimable() override {
    VerifierOuverte();
    SQLHSTMT catalogue = SQL_NULL_HSTMT;
    if (!Reussi(SQLAllocHandle(SQL_HANDLE_STMT, connexion_->dbc, &catalogue)))
      throw ErreurMoteur("Catalogue de la base illisible : " + Diagnostic(SQL_HANDLE_DBC, connexion_->dbc));
    std::wstring nom = Large(nom_);
    bool vue = false;
    std::string erreur;
    // The name is a pattern ("_" matches any character): the rows are checked by name.
    if (Reussi(SQLTablesW(catalogue, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(nom.data()), SQL_NTS, nullptr, 0))) {
      SQLWCHAR nomLu[256], type[64];
      SQLLEN longueurNom = 0, longueurType = 0;
      while (Reussi(SQLFetch(catalogue))) {
        nomLu[0] = type[0] = 0;
        SQLGetData(catalogue, 3, SQL_C_WCHAR, nomLu, sizeof nomLu, &longueurNom);
        SQLGetData(catalogue, 4, SQL_C_WCHAR, type, sizeof type, &longueurType);
        // A row counts only when its name equals nom_ apart from ASCII case and its type is
        // exactly "VIEW". For example, the pattern "a_b" also returns "axb", but that row is
        // ignored.
        if (longueurNom != SQL_NULL_DATA && longueurType != SQL_NULL_DATA &&
            EgalSansCasseAscii(Utf8(reinterpret_cast<const wchar_t*>(nomLu)), nom_) &&
            Utf8(reinterpret_cast<const wchar_t*>(type)) == "VIEW")
          vue = true;
      }
    } else {
      erreur = Diagnostic(SQL_HANDLE_STMT, catalogue);
    }
    // The catalog statement is freed before any throw, so no handle is left behind.
    SQLFreeHandle(SQL_HANDLE_STMT, catalogue);
    if (!erreur.empty()) throw ErreurMoteur("Catalogue de la base illisible : " + erreur);
    // A name the catalog does not list as a view, whether it is a table or absent, is taken as
    // deletable.
    return !vue;
  }

  void First() override {
    VerifierOuverte();
    Aller(SQL_FETCH_FIRST);
  }

  bool Eof() override {
    VerifierOuverte();
    return eof_;
  }

  std::string FieldText(const std::string& champ) override {
    VerifierOuverte();
    for (std::size_t i = 0; i < colonnes_.size(); ++i)
      if (EgalSansCasseAscii(colonnes_[i], champ)) return eof_ ? std::string() : valeurs_[i];
    throw ErreurMoteur("Le champ '" + champ + "' n'existe pas dans la table '" + nom_ + "'");
  }

  void Next() override {
    VerifierOuverte();
    // At the end, Next does nothing instead of fetching past the last row.
    if (!eof_) Aller(SQL_FETCH_NEXT);
  }

  void Delete() override {
    VerifierOuverte();
    if (eof_) throw ErreurMoteur("Aucun enregistrement à supprimer dans la table '" + nom_ + "'");
    // Row 1 is the current row, the only row of the rowset.
    if (!Reussi(SQLSetPos(stmt_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE)))
      throw ErreurMoteur("Impossible de supprimer un enregistrement de la table '" + nom_ + "' : " + Diagnostic(SQL_HANDLE_STMT, stmt_));
    // The keyset keeps the deleted row as a hole: the next fetch lands on the one that followed.
    Aller(SQL_FETCH_NEXT);
  }

  // Close can be called again; afterwards the table is closed and its row is cleared.
  void Close() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLCloseCursor(stmt_);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
    stmt_ = SQL_NULL_HSTMT;
    eof_ = true;
    valeurs_.clear();
  }

private:
  void VerifierOuverte() const {
    if (stmt_ == SQL_NULL_HSTMT) throw ErreurMoteur("La table '" + nom_ + "' n'est pas ouverte");
  }

  // The table's name quoted with the driver's quote character, that character doubled inside.
  std::wstring NomCite() const {
    SQLWCHAR guillemet[8] = {};
    SQLSMALLINT longueur = 0;
    SQLGetInfoW(connexion_->dbc, SQL_IDENTIFIER_QUOTE_CHAR, guillemet, sizeof guillemet, &longueur);
    // A blank answer means the driver offers no quote character, so a double quote is used
    // instead. For example, with '"' the name a"b becomes "a""b".
    const std::wstring q = (guillemet[0] && guillemet[0] != L' ') ? std::wstring(1, static_cast<wchar_t>(guillemet[0])) : L"\"";
    std::wstring cite = q;
    for (const wchar_t c : Large(nom_)) {
      cite += c;
      if (c == q[0]) cite += c;
    }
    return cite + q;
  }

  void Aller(SQLSMALLINT orientation) {
    // Only the first fetch uses the requested orientation; after a deleted row the loop moves on
    // with NEXT, so FIRST on a deleted first row lands on the second.
    for (;;) {
      const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, 0);
      if (rc == SQL_NO_DATA) {
        eof_ = true;
        valeurs_.clear();
        return;
      }
      if (!Reussi(rc)) throw ErreurMoteur("Lecture de la table '" + nom_ + "' impossible : " + Diagnostic(SQL_HANDLE_STMT, stmt_));
      // Rows deleted through this cursor stay in the keyset: skip them.
      if (etat_ == SQL_ROW_DELETED) {
        orientation = SQL_FETCH_NEXT;
        continue;
      }
      break;
    }
    eof_ = false;
    valeurs_.assign(colonnes_.size(), std::string());
    // All columns are read at each fetch so that FieldText can read any column, in any order and
    // any number of times, while SQLGetData is called once per column in increasing order.
    for (std::size_t i = 0; i < colonnes_.size(); ++i) valeurs_[i] = LireColonne(static_cast<SQLUSMALLINT>(i + 1));
  }

  // Reads the column in pieces of up to 4095 characters plus a terminator. SQL_SUCCESS_WITH_INFO
  // means text remains, and SQL_NO_DATA means everything has been read. A 10000-character text
  // comes in pieces of 4095, 4095 and 1810 characters. NULL gives an empty text.
  std::string LireColonne(SQLUSMALLINT colonne) {
    std::wstring texte;
    std::vector<SQLWCHAR> tampon(4096);
    for (;;) {
      SQLLEN indicateur = 0;
      const SQLRETURN rc = SQLGetData(stmt_, colonne, SQL_C_WCHAR, tampon.data(), static_cast<SQLLEN>(tampon.size() * sizeof(SQLWCHAR)), &indicateur);
      if (rc == SQL_NO_DATA) break;
      if (!Reussi(rc)) throw ErreurMoteur("Lecture du champ '" + colonnes_[colonne - 1] + "' impossible : " + Diagnostic(SQL_HANDLE_STMT, stmt_));
      if (indicateur == SQL_NULL_DATA) return {};
      texte += reinterpret_cast<const wchar_t*>(tampon.data());
      if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: more to read
    }
    // The text is converted once at the end, so a character split between two pieces is not
    // broken.
    return Utf8(texte.c_str(), static_cast<int>(texte.size()));
  }

  std::shared_ptr<ConnexionOdbc> connexion_;
  std::string nom_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::vector<std::string> colonnes_;
  std::vector<std::string> valeurs_;
  bool eof_ = true;
  SQLUSMALLINT etat_ = SQL_ROW_SUCCESS;  // status of the fetched row, written by the driver
};

// Open does nothing when already connected. Tables share the connection, so after Close it stays
// alive until the last table goes.
class BaseOdbc final : public Base {
public:
  explicit BaseOdbc(std::string alias) : alias_(std::move(alias)) {}

  void Open() override {
    if (connexion_) return;
    auto c = std::make_shared<ConnexionOdbc>();
    // On any throw, c is destroyed and frees whatever handles were allocated so far.
    if (!Reussi(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c->env))) throw ErreurMoteur("ODBC n'est pas disponible");
    // ODBC 3 behaviour is declared on the environment before a connection handle is taken from it.
    SQLSetEnvAttr(c->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Reussi(SQLAllocHandle(SQL_HANDLE_DBC, c->env, &c->dbc))) throw ErreurMoteur(Diagnostic(SQL_HANDLE_ENV, c->env));

    // The alias and the source differ only in the case of the first letter.
    std::string source = alias_;
    // For example, the alias "base" becomes the source "Base".
    if (!source.empty()) source[0] = MajusculesAscii(source.substr(0, 1))[0];
    const std::wstring chaine = Large(ChaineConnexionSource(source));
    SQLWCHAR complete[1024];
    SQLSMALLINT longueur = 0;
    // With SQL_DRIVER_NOPROMPT and no window handle, no dialog is shown: missing details make the
    // connect fail.
    const SQLRETURN rc = SQLDriverConnectW(c->dbc, nullptr, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(chaine.c_str())), SQL_NTS,
                                           complete, 1024, &longueur, SQL_DRIVER_NOPROMPT);
    if (!Reussi(rc))
      throw ErreurMoteur("Impossible d'ouvrir l'alias '" + alias_ + "' (source de données ODBC '" + source + "') : " + Diagnostic(SQL_HANDLE_DBC, c->dbc));
    // This is set only after a successful connect, so the destructor disconnects only a live
    // connection.
    c->connectee = true;
    connexion_ = std::move(c);
  }

  void Close() override { connexion_.reset(); }
  bool Connected() const override { return connexion_ != nullptr; }

  std::unique_ptr<Table> CreerTable(const std::string& nomTable) override {
    if (!connexion_) throw ErreurMoteur("La base de données de l'alias '" + alias_ + "' n'est pas ouverte");
    // The table comes back unopened; the caller must call Open before using it.
    return std::make_unique<TableOdbc>(connexion_, nomTable);
  }

private:
  std::string alias_;
  std::shared_ptr<ConnexionOdbc> connexion_;
};

}  // namespace

// No connection is made here; Open does that.
std::unique_ptr<Base> CreerBase(const std::string& alias) { return std::make_unique<BaseOdbc>(alias); }

}  // namespace kv::moteur
