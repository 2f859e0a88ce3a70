#include "win32/support/com_server_support.h"

// After windows.h:
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace orvane::win32::test {

HRESULT STDMETHODCALLTYPE UntypedDispatch::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE UntypedDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Dispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                                  DISPID* ids) {
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) continue;  // named arguments are not supported
    const auto& members = this->members();
    for (std::size_t m = 0; m < members.size(); ++m)
      if (::lstrcmpiW(members[m], names[0]) == 0) ids[0] = static_cast<DISPID>(m + 1);
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

const VARIANT* argument(const DISPPARAMS* params, UINT i) {
  const UINT positional = params->cArgs - params->cNamedArgs;
  if (i >= positional) return nullptr;
  return &params->rgvarg[positional - 1 - i];
}

HRESULT argument_as(const DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out) {
  const VARIANT* in = argument(params, i);
  if (!in) return DISP_E_PARAMNOTFOUND;
  ::VariantInit(out);
  return ::VariantChangeType(out, const_cast<VARIANT*>(in), 0, type);
}

HRESULT put_value_as(const DISPPARAMS* params, VARTYPE type, VARIANT* out) {
  if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return DISP_E_PARAMNOTFOUND;
  ::VariantInit(out);
  return ::VariantChangeType(out, &params->rgvarg[0], 0, type);
}

HRESULT raise(EXCEPINFO* info, const wchar_t* source, const std::wstring& text, LONG scode) {
  if (info) {
    *info = EXCEPINFO{};
    info->bstrSource = ::SysAllocString(source);
    info->bstrDescription = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    info->scode = scode;
  }
  return DISP_E_EXCEPTION;
}

void set_text(VARIANT* result, const std::wstring& text) {
  if (!result) return;
  result->vt = VT_BSTR;
  result->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void set_int(VARIANT* result, LONG value) {
  if (!result) return;
  result->vt = VT_I4;
  result->lVal = value;
}

void set_bool(VARIANT* result, bool value) {
  if (!result) return;
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void set_object(VARIANT* result, IDispatch* object) {
  if (!result) {
    if (object) object->Release();
    return;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

Enumerator::Enumerator(std::size_t count, Item item, std::size_t at)
    : count_(count), item_(std::move(item)), at_(at) {}

HRESULT STDMETHODCALLTYPE Enumerator::Next(ULONG count, VARIANT* out, ULONG* fetched) {
  ULONG n = 0;
  for (; n < count && at_ < count_; ++n, ++at_) {
    ::VariantInit(&out[n]);
    item_(at_, &out[n]);
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE Enumerator::Skip(ULONG count) {
  at_ += count;
  return at_ <= count_ ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE Enumerator::Reset() {
  at_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Enumerator::Clone(IEnumVARIANT** out) {
  *out = new Enumerator(count_, item_, at_);
  return S_OK;
}

void set_enumerator(VARIANT* result, std::size_t count, Enumerator::Item item) {
  if (!result) return;
  result->vt = VT_UNKNOWN;
  result->punkVal = new Enumerator(count, std::move(item), 0);
}

void set_enumerator(VARIANT* result, const std::vector<IDispatch*>& items) {
  // The enumerator and its clones hold the objects until the last of them goes.
  for (auto* item : items) item->AddRef();
  const std::shared_ptr<const std::vector<IDispatch*>> held(
      new std::vector<IDispatch*>(items), [](const std::vector<IDispatch*>* objects) {
        for (auto* object : *objects) object->Release();
        delete objects;
      });
  set_enumerator(result, items.size(), [held](std::size_t i, VARIANT* out) {
    (*held)[i]->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = (*held)[i];
  });
}

namespace {

// An index argument: a position from 1, else absent.
std::optional<LONG> position_argument(const DISPPARAMS* params) {
  VARIANT position;
  if (FAILED(argument_as(params, 0, VT_I4, &position))) return std::nullopt;
  return position.lVal;
}

}  // namespace

HRESULT STDMETHODCALLTYPE Collection::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO*, UINT*) {
  const auto n = count();
  if (!n) return RPC_E_DISCONNECTED;
  switch (id) {
    case 1:
      set_int(result, *n);
      return S_OK;
    case 2:
    case DISPID_VALUE: {
      const VARIANT* index = argument(params, 0);
      if (!index) return DISP_E_PARAMNOTFOUND;
      LONG at = 0;
      if (index->vt == VT_BSTR) {
        at = find(index->bstrVal);
      } else if (const auto position = position_argument(params)) {
        at = *position;
      } else {
        return DISP_E_TYPEMISMATCH;
      }
      if (at < 1 || at > *n) return DISP_E_BADINDEX;
      set_object(result, make(at));
      return S_OK;
    }
    case DISPID_NEWENUM: {
      std::vector<IDispatch*> items;
      for (LONG i = 1; i <= *n; ++i) items.push_back(make(i));
      set_enumerator(result, items);
      for (auto* item : items) item->Release();
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

const std::vector<const wchar_t*>& Collection::members() const {
  static const std::vector<const wchar_t*> names = {L"Count", L"Item"};
  return names;
}

std::wstring wide_of(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8_of(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

namespace {

void set_default_value(HKEY root, const std::wstring& key, const std::wstring& value) {
  HKEY k = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return;
  ::RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(k);
}

// The running object table lives in a service of its own, started at the first call that needs
// it; until it answers the registrations fail with RPC_S_SERVER_UNAVAILABLE.
template <class F>
HRESULT with_retries(F&& registration) {
  HRESULT hr = registration();
  for (int i = 0; FAILED(hr) && i < 300; ++i) {
    ::Sleep(100);
    hr = registration();
  }
  return hr;
}

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "com_test_server: %s failed: 0x%08lX\n", what,
               static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

void register_class(const std::wstring& prog_id, const CLSID& clsid,
                    const std::wstring& server_arguments) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring program = L"\"" + std::wstring(path, n) + L"\"";
  if (!server_arguments.empty()) program += L" " + server_arguments;
  const std::wstring id = clsid_text(clsid);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring classes = L"Software\\Classes\\";
    set_default_value(root, classes + prog_id + L"\\CLSID", id);
    set_default_value(root, classes + L"CLSID\\" + id, prog_id);
    set_default_value(root, classes + L"CLSID\\" + id + L"\\ProgID", prog_id);
    set_default_value(root, classes + L"CLSID\\" + id + L"\\LocalServer32", program);
  }
}

std::wstring clsid_text(const CLSID& clsid) {
  wchar_t buffer[64];
  const int n = ::StringFromGUID2(clsid, buffer, 64);
  return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
}

std::vector<std::wstring> program_arguments() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return {};
  std::vector<std::wstring> args(argv + std::min(argc, 1), argv + argc);
  ::LocalFree(argv);
  return args;
}

void set_ready(const std::wstring& event) {
  if (event.empty()) return;
  if (const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str())) {
    ::SetEvent(ready);
    ::CloseHandle(ready);
  }
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID riid, void** out) {
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IDispatch* object = nullptr;
  const HRESULT made = create_(&object);
  if (FAILED(made)) return made;
  if (!object) return E_NOINTERFACE;
  const HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

int serve(const ServedApplication& application, const std::wstring& server_arguments,
          const std::wstring& ready_event) {
  register_class(application.prog_id, application.clsid, server_arguments);

  ClassFactory factory([&](IDispatch** object) {
    *object = application.create();
    return S_OK;
  });
  DWORD class_cookie = 0;
  HRESULT hr = ::CoRegisterClassObject(application.clsid, &factory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE, &class_cookie);
  if (FAILED(hr)) return fail("CoRegisterClassObject", hr);

  DWORD active_cookie = 0;
  hr = with_retries([&] {
    return ::RegisterActiveObject(application.active, application.clsid, ACTIVEOBJECT_STRONG,
                                  &active_cookie);
  });
  if (FAILED(hr)) return fail("RegisterActiveObject", hr);

  IRunningObjectTable* table = nullptr;
  hr = with_retries([&] { return ::GetRunningObjectTable(0, &table); });
  if (FAILED(hr)) return fail("GetRunningObjectTable", hr);
  std::vector<std::pair<IMoniker*, DWORD>> registered;
  for (const auto& [name, object] : application.running_objects) {
    IMoniker* moniker = nullptr;
    hr = ::CreateFileMoniker(name.c_str(), &moniker);
    if (FAILED(hr)) return fail("CreateFileMoniker", hr);
    DWORD cookie = 0;
    hr = with_retries(
        [&] { return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, moniker, &cookie); });
    if (FAILED(hr)) return fail("IRunningObjectTable::Register", hr);
    registered.emplace_back(moniker, cookie);
  }

  set_ready(ready_event);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  for (auto& [moniker, cookie] : registered) {
    table->Revoke(cookie);
    moniker->Release();
  }
  table->Release();
  ::RevokeActiveObject(active_cookie, nullptr);
  ::CoRevokeClassObject(class_cookie);
  return 0;
}

}  // namespace orvane::win32::test
