// kv-fournisseur-odbc.dll: the OLE DB provider for ODBC that ADO's connection uses when its
// string names no provider, as Windows' MSDASQL behaves: Initialize connects the ODBC driver
// manager with the string ADO was given (the data source, then the attributes the OLE DB layer
// could not place), and the connection lasts as long as the data source object or a session
// of it lives.
//
// Under Wine 8 the provider of that name connects with the data source alone and drops the
// rest of the string (DRIVER, DBQ), so ADO can never open a file by its path there. The tests
// register this one under the provider's name, in their own Wine prefix only, so that ADO's
// connection, Wine's OLE DB layer and Wine's ODBC are tested down to the file.
#include <windows.h>

#include <oledb.h>
#include <oledberr.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <new>
#include <string>

// COM objects are released, never deleted through an interface.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

std::atomic<long> objetsVivants{0};

// The initialisation properties' set {C8B522BC-5CF3-11CE-ADE5-00AA0044773D}.
constexpr GUID kProprietesInitialisation = {0xc8b522bc, 0x5cf3, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};

// {6A3C2E51-8D2B-4C7A-9E0F-4B1D5A7C9E21}
constexpr CLSID kClasse = {0x6a3c2e51, 0x8d2b, 0x4c7a, {0x9e, 0x0f, 0x4b, 0x1d, 0x5a, 0x7c, 0x9e, 0x21}};

class Source;

// A session: holds its data source (and so the ODBC connection) while it lives.
class Session final : public IUnknown {
public:
  explicit Session(Source* source);
  ~Session();
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objet) override {
    if (!objet) return E_POINTER;
    *objet = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *objet = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --references_;
    if (n == 0) delete this;
    return n;
  }

private:
  std::atomic<ULONG> references_{1};
  Source* source_;
};

class Source final : public IDBInitialize, public IDBProperties, public IDBCreateSession {
public:
  Source() { ++objetsVivants; }
  ~Source() {
    Deconnecter();
    --objetsVivants;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objet) override {
    if (!objet) return E_POINTER;
    *objet = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDBInitialize) *objet = static_cast<IDBInitialize*>(this);
    else if (iid == IID_IDBProperties) *objet = static_cast<IDBProperties*>(this);
    else if (iid == IID_IDBCreateSession) *objet = static_cast<IDBCreateSession*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --references_;
    if (n == 0) delete this;
    return n;
  }

  // IDBProperties: the initialisation properties ADO's string was turned into.
  HRESULT STDMETHODCALLTYPE GetProperties(ULONG, const DBPROPIDSET[], ULONG*, DBPROPSET**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyInfo(ULONG, const DBPROPIDSET[], ULONG*, DBPROPINFOSET**, OLECHAR**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(ULONG nombre, DBPROPSET ensembles[]) override {
    if (dbc_ != SQL_NULL_HDBC) return DB_E_ERRORSOCCURRED;
    for (ULONG i = 0; i < nombre; ++i) {
      if (ensembles[i].guidPropertySet != kProprietesInitialisation) continue;
      for (ULONG j = 0; j < ensembles[i].cProperties; ++j) {
        const DBPROP& p = ensembles[i].rgProperties[j];
        if (p.vValue.vt != VT_BSTR || !p.vValue.bstrVal) continue;
        const std::wstring valeur(p.vValue.bstrVal, SysStringLen(p.vValue.bstrVal));
        if (p.dwPropertyID == DBPROP_INIT_DATASOURCE) source_ = valeur;
        // The OLE DB layer may give the attributes it does not know one by one.
        else if (p.dwPropertyID == DBPROP_INIT_PROVIDERSTRING) attributs_ += (attributs_.empty() ? L"" : L";") + valeur;
      }
    }
    return S_OK;
  }

  // IDBInitialize
  HRESULT STDMETHODCALLTYPE Initialize() override {
    if (dbc_ != SQL_NULL_HDBC) return DB_E_ALREADYINITIALIZED;
    std::wstring chaine = source_.empty() ? std::wstring() : L"DSN=" + source_;
    if (!attributs_.empty()) chaine += (chaine.empty() ? L"" : L";") + attributs_;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) return E_FAIL;
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      Deconnecter();
      return E_FAIL;
    }
    SQLWCHAR complete[1024];
    SQLSMALLINT longueur = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(chaine.data()), SQL_NTS, complete,
                                         1024, &longueur, SQL_DRIVER_NOPROMPT))) {
      Deconnecter();
      return E_FAIL;
    }
    connecte_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Uninitialize() override {
    if (sessions_ > 0) return DB_E_OBJECTOPEN;
    Deconnecter();
    return S_OK;
  }

  // IDBCreateSession
  HRESULT STDMETHODCALLTYPE CreateSession(IUnknown* exterieur, REFIID iid, IUnknown** session) override {
    if (!session) return E_INVALIDARG;
    *session = nullptr;
    if (exterieur) return DB_E_NOAGGREGATION;
    if (!connecte_) return E_UNEXPECTED;
    Session* s = new (std::nothrow) Session(this);
    if (!s) return E_OUTOFMEMORY;
    const HRESULT hr = s->QueryInterface(iid, reinterpret_cast<void**>(session));
    s->Release();
    return hr;
  }

  void SessionOuverte() {
    ++sessions_;
    AddRef();
  }
  void SessionFermee() {
    --sessions_;
    Release();
  }

private:
  void Deconnecter() {
    if (connecte_) SQLDisconnect(dbc_);
    connecte_ = false;
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
  }

  std::atomic<ULONG> references_{1};
  std::atomic<long> sessions_{0};
  std::wstring source_;
  std::wstring attributs_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connecte_ = false;
};

Session::Session(Source* source) : source_(source) {
  ++objetsVivants;
  source_->SessionOuverte();
}
Session::~Session() {
  source_->SessionFermee();
  --objetsVivants;
}

class Fabrique final : public IClassFactory {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objet) override {
    if (!objet) return E_POINTER;
    *objet = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *objet = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* exterieur, REFIID iid, void** objet) override {
    if (!objet) return E_POINTER;
    *objet = nullptr;
    if (exterieur) return CLASS_E_NOAGGREGATION;
    Source* s = new (std::nothrow) Source();
    if (!s) return E_OUTOFMEMORY;
    const HRESULT hr = s->QueryInterface(iid, objet);
    s->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL verrou) override {
    verrou ? ++objetsVivants : --objetsVivants;
    return S_OK;
  }
};

Fabrique fabrique;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classe, REFIID iid, void** objet) {
  if (classe != kClasse) return CLASS_E_CLASSNOTAVAILABLE;
  return fabrique.QueryInterface(iid, objet);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objetsVivants == 0 ? S_OK : S_FALSE; }
