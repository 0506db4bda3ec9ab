/*
 * The read-only "sqlite_dbpage" table as a loadable extension: one row per page of a database
 * file (pgno, data), the schema to read named by the hidden argument ("main" by default):
 *
 *   SELECT data FROM sqlite_dbpage('main') WHERE pgno = 3;
 *
 * The sqlite3 shell's ".recover" reads a damaged file through this table; Debian's SQLite is
 * built without it. The engine's own table reads through the pager, which is not reachable
 * from an extension, so this one reads the file itself, through the handle the connection
 * opened (SQLITE_FCNTL_FILE_POINTER): the same bytes, for a file that no one is writing and
 * that has no write-ahead log to merge, which is how the salvage uses it (on a private copy
 * of a file whose log was written back, or that has none). Pages are counted and cut as the
 * pager would do it: the header's page size; the header's page count when it is valid and the
 * file holds that many pages, else the file's length rounded up to whole pages; a page cut
 * short reads as zeros past the end. Nothing is ever written: the table has no xUpdate.
 *
 * Loading it also guards the connections that the shell opens afterwards (the recovery's own
 * output connection among them): the recovery of SQLite 3.40 runs the schema text of the
 * damaged file as it finds it, every statement of it, and a file's schema is outside text.
 * On those connections nothing may reach another file (ATTACH of a named file, VACUUM INTO,
 * which the engine authorizes as an ATTACH), move temporary files elsewhere or load code.
 * The recovery's own ATTACH of a private temporary database ("") stays allowed.
 */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <string.h>

typedef struct {
  sqlite3_vtab base;
  sqlite3* db;
} Table;

typedef struct {
  sqlite3_vtab_cursor base;
  sqlite3_file* fichier;
  sqlite3_int64 pgno, dernier;
  int taille;
} Curseur;

enum { COL_PGNO, COL_DATA, COL_SCHEMA };
enum { AVEC_SCHEMA = 1, AVEC_PGNO = 2 };

static int Connecter(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** vt, char** err) {
  (void)aux, (void)argc, (void)argv, (void)err;
  int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pgno INTEGER PRIMARY KEY, data BLOB, schema HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  Table* t = sqlite3_malloc(sizeof *t);
  if (!t) return SQLITE_NOMEM;
  memset(t, 0, sizeof *t);
  t->db = db;
  *vt = &t->base;
  return SQLITE_OK;
}

static int Deconnecter(sqlite3_vtab* vt) {
  sqlite3_free(vt);
  return SQLITE_OK;
}

/* An equality on the schema (required when given) and on pgno (one page) are taken. */
static int MeilleurIndex(sqlite3_vtab* vt, sqlite3_index_info* info) {
  (void)vt;
  int schema = -1, pgno = -1;
  for (int i = 0; i < info->nConstraint; i++) {
    const struct sqlite3_index_constraint* c = &info->aConstraint[i];
    if (c->op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (c->iColumn == COL_SCHEMA) {
      if (!c->usable) return SQLITE_CONSTRAINT;
      schema = i;
    } else if (c->iColumn == COL_PGNO && c->usable) {
      pgno = i;
    }
  }
  int n = 0;
  info->idxNum = 0;
  if (schema >= 0) {
    info->aConstraintUsage[schema].argvIndex = ++n;
    info->aConstraintUsage[schema].omit = 1;
    info->idxNum |= AVEC_SCHEMA;
  }
  if (pgno >= 0) {
    info->aConstraintUsage[pgno].argvIndex = ++n;
    info->aConstraintUsage[pgno].omit = 1;
    info->idxNum |= AVEC_PGNO;
    info->estimatedCost = 1.0;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  } else {
    info->estimatedCost = 1.0e6;
  }
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == COL_PGNO && !info->aOrderBy[0].desc) info->orderByConsumed = 1;
  return SQLITE_OK;
}

static int Ouvrir(sqlite3_vtab* vt, sqlite3_vtab_cursor** cur) {
  (void)vt;
  Curseur* c = sqlite3_malloc(sizeof *c);
  if (!c) return SQLITE_NOMEM;
  memset(c, 0, sizeof *c);
  *cur = &c->base;
  return SQLITE_OK;
}

static int Fermer(sqlite3_vtab_cursor* cur) {
  sqlite3_free(cur);
  return SQLITE_OK;
}

static sqlite3_int64 Gros32(const unsigned char* p) {
  return ((sqlite3_int64)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

static int Filtrer(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  (void)idxStr, (void)argc;
  Curseur* c = (Curseur*)cur;
  Table* t = (Table*)cur->pVtab;
  int i = 0;
  const char* schema = "main";
  if (idxNum & AVEC_SCHEMA) {
    schema = (const char*)sqlite3_value_text(argv[i++]);
    if (!schema) schema = "main";
  }
  c->pgno = 1;
  c->dernier = 0; /* nothing to read until the file says otherwise */
  c->fichier = NULL;
  sqlite3_file* f = NULL;
  if (sqlite3_file_control(t->db, schema, SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods) {
    sqlite3_free(t->base.zErrMsg);
    t->base.zErrMsg = sqlite3_mprintf("no such schema: %s", schema);
    return SQLITE_ERROR;
  }
  sqlite3_int64 longueur = 0;
  unsigned char entete[100];
  if (f->pMethods->xFileSize(f, &longueur) != SQLITE_OK) return SQLITE_IOERR;
  if (longueur < (sqlite3_int64)sizeof entete) return SQLITE_OK; /* no header, no pages */
  int rc = f->pMethods->xRead(f, entete, sizeof entete, 0);
  if (rc != SQLITE_OK) return rc;
  int taille = (entete[16] << 8) | entete[17];
  if (taille == 1) taille = 65536;
  if (taille < 512 || taille > 65536 || (taille & (taille - 1)) != 0) return SQLITE_OK;
  sqlite3_int64 pages = (longueur + taille - 1) / taille;
  const sqlite3_int64 annoncees = Gros32(entete + 28);
  if (annoncees > 0 && annoncees <= pages && memcmp(entete + 24, entete + 92, 4) == 0) pages = annoncees;
  c->fichier = f;
  c->taille = taille;
  c->dernier = pages;
  if (idxNum & AVEC_PGNO) {
    const sqlite3_int64 voulue = sqlite3_value_int64(argv[i]);
    c->pgno = voulue;
    if (voulue < 1 || voulue > pages) c->dernier = 0;
    else c->dernier = voulue;
  }
  return SQLITE_OK;
}

static int Suivant(sqlite3_vtab_cursor* cur) {
  ((Curseur*)cur)->pgno++;
  return SQLITE_OK;
}

static int Fin(sqlite3_vtab_cursor* cur) {
  const Curseur* c = (const Curseur*)cur;
  return c->pgno < 1 || c->pgno > c->dernier;
}

static int Colonne(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
  Curseur* c = (Curseur*)cur;
  if (col == COL_PGNO) {
    sqlite3_result_int64(ctx, c->pgno);
  } else if (col == COL_DATA) {
    unsigned char* page = sqlite3_malloc(c->taille);
    if (!page) return SQLITE_NOMEM;
    /* A short read fills the rest with zeros (the VFS must do so), as the pager reads it. */
    const int rc = c->fichier->pMethods->xRead(c->fichier, page, c->taille, (c->pgno - 1) * c->taille);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
      sqlite3_free(page);
      return rc;
    }
    sqlite3_result_blob(ctx, page, c->taille, sqlite3_free);
  }
  return SQLITE_OK;
}

static int Rangee(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = ((Curseur*)cur)->pgno;
  return SQLITE_OK;
}

static sqlite3_module kModule = {
    .iVersion = 0,
    .xCreate = 0, /* eponymous only: it exists in every schema, and cannot be created */
    .xConnect = Connecter,
    .xBestIndex = MeilleurIndex,
    .xDisconnect = Deconnecter,
    .xDestroy = 0,
    .xOpen = Ouvrir,
    .xClose = Fermer,
    .xFilter = Filtrer,
    .xNext = Suivant,
    .xEof = Fin,
    .xColumn = Colonne,
    .xRowid = Rangee,
};

static int Garde(void* aux, int action, const char* a, const char* b, const char* c, const char* d) {
  (void)aux, (void)c, (void)d;
  switch (action) {
    case SQLITE_ATTACH:
      return a && (a[0] == '\0' || strcmp(a, ":memory:") == 0) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
      return a && (sqlite3_stricmp(a, "temp_store_directory") == 0 || sqlite3_stricmp(a, "data_store_directory") == 0)
                 ? SQLITE_DENY
                 : SQLITE_OK;
    case SQLITE_FUNCTION:
      return b && sqlite3_stricmp(b, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

/* Run for every connection opened once the extension is loaded. */
static int Garder(sqlite3* db, char** err, const sqlite3_api_routines* api) {
  (void)err, (void)api;
  return sqlite3_set_authorizer(db, Garde, 0);
}

#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
int sqlite3_kvdbpage_init(sqlite3* db, char** err, const sqlite3_api_routines* api) {
  (void)err;
  SQLITE_EXTENSION_INIT2(api);
  const int rc = sqlite3_auto_extension((void (*)(void))Garder);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_module(db, "sqlite_dbpage", &kModule, 0);
}
