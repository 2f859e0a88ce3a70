#pragma once

// The machinery of the COM test server (programs/com_test_server.cpp): objects that implement
// IDispatch by hand, without a type library, as late binding sees any application; a class
// factory; the registration of a ProgID, an active object and running object table entries; and
// the message loop that serves them. Each application the server can present (the automation
// contract's, Word's, Acrobat's) is built from these.

#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace orvane::win32::test {

// IUnknown for an object of one interface, `Interface` with the id `iid`: counted references, the
// object deleted with its last one.
template <class Interface, const IID& iid>
class CountedObject : public Interface {
 public:
  virtual ~CountedObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// IDispatch for one object, without a type library. A member's DISPID is its position in
// members() plus one; a name that is not there answers DISP_E_UNKNOWNNAME, as an application
// does for a member it does not have. Subclasses answer Invoke.
class Dispatch : public CountedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  // Names are matched without regard to case; named arguments are not supported.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;

 protected:
  virtual const std::vector<const wchar_t*>& members() const = 0;
};

// The positional argument `i` (first = 0) of a call, or null.
const VARIANT* argument(const DISPPARAMS* params, UINT i);
// That argument converted to `type` into `out`.
HRESULT argument_as(const DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out);
// The value of a property put: the one named argument, DISPID_PROPERTYPUT.
HRESULT put_value_as(const DISPPARAMS* params, VARTYPE type, VARIANT* out);
// Raises an exception of the object: DISP_E_EXCEPTION with its description, source and code.
HRESULT raise(EXCEPINFO* info, const wchar_t* source, const std::wstring& text, LONG scode);

// Results; each does nothing when the caller asked for none (`result` null), and set_object
// then releases the object it was handed.
void set_text(VARIANT* result, const std::wstring& text);
void set_int(VARIANT* result, LONG value);
void set_bool(VARIANT* result, bool value);
// Takes over one reference to `object`; null gives a null VT_DISPATCH (Nothing).
void set_object(VARIANT* result, IDispatch* object);

// An enumerator over a list of objects, as _NewEnum hands it out; holds a reference to each.
class Enumerator final : public CountedObject<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  Enumerator(std::vector<IDispatch*> items, std::size_t at);
  ~Enumerator() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

 private:
  std::vector<IDispatch*> items_;
  std::size_t at_;
};
// A new enumerator over `items` as the result of _NewEnum; it takes references of its own.
void set_enumerator(VARIANT* result, const std::vector<IDispatch*>& items);

// Text between UTF-8 (files, arguments) and UTF-16 (COM).
std::wstring wide_of(const std::string& text);
std::string utf8_of(const std::wstring& text);

// What a server registers, and the message loop that serves it.
struct ServedApplication {
  const wchar_t* prog_id;
  const wchar_t* clsid_text;  // "{...}"
  CLSID clsid;
  // Makes the object a client's CoCreateInstance gets (one new reference).
  std::function<IDispatch*()> create;
  // The application registered as the ProgID's active object.
  IDispatch* active = nullptr;
  // Objects registered in the running object table under file monikers of these names.
  std::vector<std::pair<std::wstring, IDispatch*>> running_objects;
};

// Registers the ProgID and its class id ("{...}") for this user and for the machine: COM across
// processes under Wine finds a ProgID only under HKLM\Software\Classes; on Windows without
// elevation only the user's keys can be written. LocalServer32 is this program, quoted, with
// `server_arguments` after it.
void register_class(const std::wstring& prog_id, const std::wstring& clsid_text,
                    const std::wstring& server_arguments);

// Registers the ProgID and its class (register_class), a class factory, the active object and the
// running objects; sets the event `ready_event` (when not empty); then serves until a WM_QUIT and
// revokes it all. The exit status of the program: 0, or 1 with the failed call on standard error.
int serve(const ServedApplication& application, const std::wstring& server_arguments,
          const std::wstring& ready_event);

}  // namespace orvane::win32::test
