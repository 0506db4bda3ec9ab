/* The stand-in "Microsoft Access Driver (*.mdb)" for Windows programs under Wine: Wine's
 * odbc32 hands every call to unixODBC, which loads this driver. The driver takes the database
 * from DBQ (or from the DBQ of the data source named by DSN in odbc.ini), a Windows path that
 * it resolves as Wine does (a drive letter is a link in $WINEPREFIX/dosdevices), and connects
 * the SQLite ODBC driver to that file, never creating it. The connection succeeds only when
 * SQLite finds the file sound (PRAGMA quick_check), as the Access driver refuses a damaged file.
 *
 * Only the two ways to connect are ours: every other function of the ODBC driver interface is
 * the SQLite ODBC driver's, which this library is linked with (KV_SQLITE_ODBC, its path). Of
 * the caller's attributes only the database is passed on (the SQLite driver would also take
 * one that loads an extension). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define KV_EXPORT __attribute__((visibility("default")))

/* The SQLite driver's own functions, taken from its library: the names below would reach the
 * driver manager's functions, or this library's, if called directly. */
struct Sqlite {
  SQLRETURN (*DriverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
  SQLRETURN (*Disconnect)(SQLHDBC);
  SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN (*Fetch)(SQLHSTMT);
  SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
};

static const struct Sqlite* PiloteSqlite(void) {
  static struct Sqlite f;
  static int charge;
  if (!charge) {
    void* b = dlopen(KV_SQLITE_ODBC, RTLD_NOW | RTLD_NOLOAD);
    if (!b) b = dlopen(KV_SQLITE_ODBC, RTLD_NOW);
    if (!b) return NULL;
    *(void**)&f.DriverConnect = dlsym(b, "SQLDriverConnect");
    *(void**)&f.Disconnect = dlsym(b, "SQLDisconnect");
    *(void**)&f.AllocHandle = dlsym(b, "SQLAllocHandle");
    *(void**)&f.FreeHandle = dlsym(b, "SQLFreeHandle");
    *(void**)&f.ExecDirect = dlsym(b, "SQLExecDirect");
    *(void**)&f.Fetch = dlsym(b, "SQLFetch");
    *(void**)&f.GetData = dlsym(b, "SQLGetData");
    if (!f.DriverConnect || !f.Disconnect || !f.AllocHandle || !f.FreeHandle || !f.ExecDirect || !f.Fetch || !f.GetData)
      return NULL;
    charge = 1;
  }
  return &f;
}

/* The value of attribute `cle` (ASCII case ignored) of a connection string, braces removed and
 * "}}" read as "}"; the first occurrence wins. 0 when absent or too long for `valeur`. */
static int Attribut(const char* chaine, size_t longueur, const char* cle, char* valeur, size_t taille) {
  size_t i = 0;
  const size_t n = strlen(cle);
  while (i < longueur) {
    const char* debut = chaine + i;
    const char* egal = memchr(debut, '=', longueur - i);
    const char* pointVirgule = memchr(debut, ';', longueur - i);
    if (!egal || (pointVirgule && pointVirgule < egal)) {
      if (!pointVirgule) return 0;
      i = (size_t)(pointVirgule - chaine) + 1;
      continue;
    }
    const int trouve = (size_t)(egal - debut) == n && strncasecmp(debut, cle, n) == 0;
    size_t j = (size_t)(egal - chaine) + 1;
    size_t k = 0;
    if (j < longueur && chaine[j] == '{') {
      for (++j; j < longueur; ++j) {
        if (chaine[j] == '}') {
          if (j + 1 < longueur && chaine[j + 1] == '}') ++j;
          else { ++j; break; }
        }
        if (trouve && k + 1 < taille) valeur[k++] = chaine[j];
        else if (trouve) return 0;
      }
    } else {
      for (; j < longueur && chaine[j] != ';'; ++j) {
        if (trouve && k + 1 < taille) valeur[k++] = chaine[j];
        else if (trouve) return 0;
      }
    }
    if (trouve) {
      valeur[k] = '\0';
      return 1;
    }
    while (j < longueur && chaine[j] != ';') ++j;
    i = j + 1;
  }
  return 0;
}

/* A Windows path as Wine reads it: "X:\a\b" is dosdevices/x: followed by "/a/b" ("\\?\"
 * prefix allowed). A path that is already a Unix one stays as it is. 0 when not resolvable. */
static int CheminUnix(const char* windows, char* posix, size_t taille) {
  if (strncmp(windows, "\\\\?\\", 4) == 0) windows += 4;
  if (windows[0] == '/') return snprintf(posix, taille, "%s", windows) < (int)taille;
  const char c = windows[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) || windows[1] != ':' || windows[2] != '\\') return 0;
  const char* prefixe = getenv("WINEPREFIX");
  const char* maison = getenv("HOME");
  int n = prefixe && *prefixe ? snprintf(posix, taille, "%s/dosdevices/%c:", prefixe, c | 0x20)
                               : snprintf(posix, taille, "%s/.wine/dosdevices/%c:", maison ? maison : "", c | 0x20);
  if (n < 0 || (size_t)n >= taille) return 0;
  for (const char* p = windows + 2; *p; ++p) {
    if ((size_t)n + 1 >= taille) return 0;
    posix[n++] = *p == '\\' ? '/' : *p;
  }
  posix[n] = '\0';
  return 1;
}

/* The first column of the first row of a statement, compared with "ok". */
static int BaseSaine(const struct Sqlite* f, SQLHDBC dbc) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (f->AllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return 0;
  char resultat[64] = "";
  SQLLEN indicateur = 0;
  const SQLRETURN rc = f->ExecDirect(stmt, (SQLCHAR*)"PRAGMA quick_check", SQL_NTS);
  const int sain = SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(f->Fetch(stmt)) &&
                   SQL_SUCCEEDED(f->GetData(stmt, 1, SQL_C_CHAR, resultat, sizeof resultat, &indicateur)) &&
                   strcmp(resultat, "ok") == 0;
  f->FreeHandle(SQL_HANDLE_STMT, stmt);
  return sain;
}

static SQLRETURN Connecter(SQLHDBC dbc, const char* dbq, SQLCHAR* sortie, SQLSMALLINT tailleSortie,
                           SQLSMALLINT* longueurSortie) {
  const struct Sqlite* f = PiloteSqlite();
  char chemin[4096];
  char chaine[4200];
  /* The SQLite driver reads its attributes up to the next ";" and knows no braces: a path
   * holding ";" cannot be given to it, and is refused rather than cut. */
  if (!f || !CheminUnix(dbq, chemin, sizeof chemin) || strchr(chemin, ';')) return SQL_ERROR;
  if (snprintf(chaine, sizeof chaine, "Database=%s;NoCreat=1;Timeout=1000", chemin) >= (int)sizeof chaine) return SQL_ERROR;
  const SQLRETURN rc = f->DriverConnect(dbc, NULL, (SQLCHAR*)chaine, SQL_NTS, sortie, tailleSortie, longueurSortie, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (!BaseSaine(f, dbc)) {
    f->Disconnect(dbc);
    return SQL_ERROR;
  }
  return rc;
}

/* The DBQ of a data source of odbc.ini (the setup library writes it). */
static int DbqDeLaSource(const char* source, char* dbq, size_t taille) {
  return SQLGetPrivateProfileString(source, "DBQ", "", dbq, (int)taille, "odbc.ini") > 0;
}

KV_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND fenetre, SQLCHAR* entree, SQLSMALLINT longueurEntree,
                                             SQLCHAR* sortie, SQLSMALLINT tailleSortie, SQLSMALLINT* longueurSortie,
                                             SQLUSMALLINT completion) {
  (void)fenetre;
  (void)completion;
  if (!entree) return SQL_ERROR;
  const size_t n = longueurEntree == SQL_NTS ? strlen((const char*)entree) : (size_t)longueurEntree;
  char dbq[4096];
  char source[256];
  if (!Attribut((const char*)entree, n, "DBQ", dbq, sizeof dbq)) {
    if (!Attribut((const char*)entree, n, "DSN", source, sizeof source) || !DbqDeLaSource(source, dbq, sizeof dbq))
      return SQL_ERROR;
  }
  return Connecter(dbc, dbq, sortie, tailleSortie, longueurSortie);
}

KV_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* nomSource, SQLSMALLINT longueurSource, SQLCHAR* utilisateur,
                                       SQLSMALLINT longueurUtilisateur, SQLCHAR* motDePasse, SQLSMALLINT longueurMotDePasse) {
  (void)utilisateur;
  (void)longueurUtilisateur;
  (void)motDePasse;
  (void)longueurMotDePasse;
  char source[256];
  char dbq[4096];
  if (!nomSource) return SQL_ERROR;
  const size_t n = longueurSource == SQL_NTS ? strlen((const char*)nomSource) : (size_t)longueurSource;
  if (n >= sizeof source) return SQL_ERROR;
  memcpy(source, nomSource, n);
  source[n] = '\0';
  if (!DbqDeLaSource(source, dbq, sizeof dbq)) return SQL_ERROR;
  return Connecter(dbc, dbq, NULL, 0, NULL);
}
