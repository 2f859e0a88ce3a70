#pragma once

// The machinery of the test programs that serve COM (programs/com_test_server.cpp,
// programs/standin_com_server.cpp): objects that implement IDispatch by hand, without a type
// library, as late binding sees any application; collections and enumerators; a class factory;
// the registration of a ProgID, an active object and running object table entries; and the
// message loop that serves them. Each application the COM test server can present (the automation
// contract's, Word's, Acrobat's) is built from these.

#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// IDispatch without a type library, as late binding sees any application. Subclasses give their
// members' DISPIDs (GetIDsOfNames) and answer Invoke.
class UntypedDispatch : public CountedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
};

// An object with a fixed list of members. A member's DISPID is its position in members() plus
// one; a name that is not there answers DISP_E_UNKNOWNNAME, as an application does for a member
// it does not have.
class Dispatch : public UntypedDispatch {
 public:
  // Names are matched without regard to case; named arguments are not supported.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;

 protected:
  virtual const std::vector<const wchar_t*>& members() const = 0;
};

// A collection as the applications have one: Count, Item(index) (the default member) and
// _NewEnum over the objects make(i) gives for positions 1 to count(). An index is a position
// from 1 or, given as text, a name that find() knows.
class Collection : public Dispatch {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 protected:
  const std::vector<const wchar_t*>& members() const override;
  // Absent: the collection's document has gone (RPC_E_DISCONNECTED).
  virtual std::optional<LONG> count() const = 0;
  // A new reference to the object at `position`.
  virtual IDispatch* make(LONG position) const = 0;
  // The position of the member of that name, else 0.
  virtual LONG find(const wchar_t*) const { return 0; }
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

// An enumerator as _NewEnum hands it out, over `count` items that `item(i, out)` writes (the
// i-th from 0, into an empty VARIANT); its clones share what `item` holds.
class Enumerator final : public CountedObject<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  using Item = std::function<void(std::size_t, VARIANT*)>;
  Enumerator(std::size_t count, Item item, std::size_t at);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

 private:
  std::size_t count_;
  Item item_;
  std::size_t at_;
};
// A new enumerator as the result of _NewEnum: over `items`, each with a reference of its own, or
// over what `item` writes.
void set_enumerator(VARIANT* result, const std::vector<IDispatch*>& items);
void set_enumerator(VARIANT* result, std::size_t count, Enumerator::Item item);

// Text between UTF-8 (files, arguments) and UTF-16 (COM).
std::wstring wide_of(const std::string& text);
std::string utf8_of(const std::wstring& text);

// A class id as the registry writes it: "{...}".
std::wstring clsid_text(const CLSID& clsid);

// The program's arguments, after its own name.
std::vector<std::wstring> program_arguments();

// Sets the event of that name, which the test that started the program waits for (ready_program.h);
// nothing when `event` is empty.
void set_ready(const std::wstring& event);

// A class factory that lives as long as the server's loop. `create` makes the object a client's
// CoCreateInstance gets (one new reference in `object`), or fails with the HRESULT the client
// then sees.
class ClassFactory final : public IClassFactory {
 public:
  using Create = std::function<HRESULT(IDispatch** object)>;
  explicit ClassFactory(Create create) : create_(std::move(create)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  Create create_;
};

// What a server registers, and the message loop that serves it.
struct ServedApplication {
  const wchar_t* prog_id;
  CLSID clsid;
  // Makes the object a client's CoCreateInstance gets (one new reference).
  std::function<IDispatch*()> create;
  // The application registered as the ProgID's active object.
  IDispatch* active = nullptr;
  // Objects registered in the running object table under file monikers of these names.
  std::vector<std::pair<std::wstring, IDispatch*>> running_objects;
};

// Registers the ProgID and its class for this user and for the machine: COM across processes
// under Wine finds a ProgID only under HKLM\Software\Classes; on Windows without elevation only
// the user's keys can be written. LocalServer32 is this program, quoted, with `server_arguments`
// after it.
void register_class(const std::wstring& prog_id, const CLSID& clsid,
                    const std::wstring& server_arguments);

// Registers the ProgID and its class (register_class), a class factory, the active object and the
// running objects; sets the event `ready_event` (set_ready); then serves until a WM_QUIT and
// revokes it all. The exit status of the program: 0, or 1 with the failed call on standard error.
int serve(const ServedApplication& application, const std::wstring& server_arguments,
          const std::wstring& ready_event);

}  // namespace orvane::win32::test
