/* ConfigDSN of the stand-in Access driver. The installer (SQLConfigDataSource) has already put
 * unixODBC in the configuration mode of the request (system sources for ODBC_ADD_SYS_DSN), so
 * every write below lands in the right odbc.ini. Besides the attributes as given, the source
 * gets "Database=" with the DBQ path: the SQLite ODBC driver that serves the source reads that
 * keyword. */
#include <odbcinst.h>
#include <string.h>

#define KV_EXPORT __attribute__((visibility("default")))

/* An attribute value must stay on its line of odbc.ini: a line break would add entries. */
static int ValeurSure(const char* valeur) {
  return strchr(valeur, '\n') == NULL && strchr(valeur, '\r') == NULL;
}

static int CleEgale(const char* attribut, size_t longueur, const char* cle) {
  return strlen(cle) == longueur && strncasecmp(attribut, cle, longueur) == 0;
}

static BOOL Echec(DWORD code, const char* message) {
  SQLPostInstallerError(code, message);
  return 0;
}

KV_EXPORT BOOL INSTAPI ConfigDSN(HWND fenetre, WORD requete, LPCSTR pilote, LPCSTR attributs) {
  (void)fenetre;
  if (attributs == NULL) return Echec(ODBC_ERROR_INVALID_KEYWORD_VALUE, "liste d'attributs absente");

  /* First pass: the source's name, and every value checked before anything is written. */
  const char* nomSource = NULL;
  size_t longueurNom = 0;
  for (const char* p = attributs; *p; p += strlen(p) + 1) {
    const char* egal = strchr(p, '=');
    if (egal == NULL || egal == p) return Echec(ODBC_ERROR_INVALID_KEYWORD_VALUE, "attribut sans nom ou sans '='");
    if (!ValeurSure(p)) return Echec(ODBC_ERROR_INVALID_KEYWORD_VALUE, "saut de ligne dans un attribut");
    /* odbc.ini keeps 995 characters of a value and cuts the rest: a path cut there names another file. */
    if (strlen(egal + 1) > 995) return Echec(ODBC_ERROR_INVALID_KEYWORD_VALUE, "valeur trop longue pour odbc.ini");
    if (CleEgale(p, (size_t)(egal - p), "DSN")) {
      nomSource = egal + 1;
      longueurNom = strlen(nomSource);
    }
  }
  if (nomSource == NULL || longueurNom == 0 || strpbrk(nomSource, "[]") != NULL)
    return Echec(ODBC_ERROR_INVALID_NAME, "nom de source de données absent ou invalide");

  switch (requete) {
    case ODBC_REMOVE_DSN:
      return SQLRemoveDSNFromIni(nomSource);
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
      break;
    default:
      return Echec(ODBC_ERROR_INVALID_REQUEST_TYPE, "requête non prise en charge");
  }
  if (pilote == NULL || !ValeurSure(pilote)) return Echec(ODBC_ERROR_INVALID_NAME, "nom de pilote invalide");

  /* Adding a source replaces whatever a source of that name held before. */
  if (requete == ODBC_ADD_DSN && !SQLWriteDSNToIni(nomSource, pilote))
    return Echec(ODBC_ERROR_REQUEST_FAILED, "écriture de la source impossible");

  for (const char* p = attributs; *p; p += strlen(p) + 1) {
    const char* egal = strchr(p, '=');
    const size_t longueurCle = (size_t)(egal - p);
    if (CleEgale(p, longueurCle, "DSN") || CleEgale(p, longueurCle, "DRIVER")) continue;
    char cle[256];
    if (longueurCle >= sizeof cle) return Echec(ODBC_ERROR_INVALID_KEYWORD_VALUE, "nom d'attribut trop long");
    memcpy(cle, p, longueurCle);
    cle[longueurCle] = '\0';
    if (!SQLWritePrivateProfileString(nomSource, cle, egal + 1, "odbc.ini"))
      return Echec(ODBC_ERROR_REQUEST_FAILED, "écriture d'un attribut impossible");
    if (CleEgale(p, longueurCle, "DBQ") && !SQLWritePrivateProfileString(nomSource, "Database", egal + 1, "odbc.ini"))
      return Echec(ODBC_ERROR_REQUEST_FAILED, "écriture de Database impossible");
  }
  return 1;
}
