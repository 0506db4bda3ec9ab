#pragma once
// The two automation interfaces the tool calls, ADO's connection and DAO 3.6's engine, as
// their type libraries lay them out. Both are dual: calling through the table of methods
// needs no type library at run time, where a call by name does (and fails on a machine where
// none is registered).
#include <windows.h>
#include <oaidl.h>

#include <dbdaoint.h>

namespace kv::moteur::win32 {

// ADO's _Connection (ADO 2.x): Connection15 and Cancel. mingw-w64's adoint.h does not build as
// C++, so the layout is written here, down to the last method, in the type library's order.
// An interface is released, never deleted: it has no destructor of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct AdoConnection : public IDispatch {
  // _ADO
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IDispatch** proprietes) = 0;
  // Connection15
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionString(BSTR* chaine) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionString(BSTR chaine) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CommandTimeout(LONG* secondes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CommandTimeout(LONG secondes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(LONG* secondes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(LONG secondes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute(BSTR commande, VARIANT* lignes, LONG options, IDispatch** resultat) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginTrans(LONG* niveau) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommitTrans() = 0;
  virtual HRESULT STDMETHODCALLTYPE RollbackTrans() = 0;
  virtual HRESULT STDMETHODCALLTYPE Open(BSTR chaine, BSTR utilisateur, BSTR motDePasse, LONG options) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Errors(IDispatch** erreurs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDatabase(BSTR* base) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDatabase(BSTR base) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsolationLevel(LONG* niveau) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsolationLevel(LONG niveau) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributs) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CursorLocation(LONG* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CursorLocation(LONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Mode(LONG* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Mode(LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Provider(BSTR* fournisseur) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Provider(BSTR fournisseur) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(LONG* etat) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSchema(LONG schema, VARIANT restrictions, VARIANT identifiant, IDispatch** resultat) = 0;
  // _Connection
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};
#pragma GCC diagnostic pop

// The interface identifiers every ADO 2.x and DAO 3.6 answers to.
// _Connection {00000550-0000-0010-8000-00AA006D2EA4}
inline constexpr IID kIidAdoConnection = {0x00000550, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
// _DBEngine, the Unicode one {00000021-0000-0010-8000-00AA006D2EA4}
inline constexpr IID kIidDaoMoteur = {0x00000021, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

// ADO's Open with no option given.
inline constexpr LONG kAdoSansOption = -1;

// DAO's engine as mingw-w64 declares it (dbdaoint.h).
using DaoMoteur = _DAODBEngine;

}  // namespace kv::moteur::win32
