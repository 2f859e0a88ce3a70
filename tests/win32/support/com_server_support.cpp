#include "win32/support/com_server_support.h"

#include <cstdio>

namespace orvane::win32::test {

HRESULT STDMETHODCALLTYPE Dispatch::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Dispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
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

Enumerator::Enumerator(std::vector<IDispatch*> items, std::size_t at)
    : items_(std::move(items)), at_(at) {
  for (auto* item : items_) item->AddRef();
}

Enumerator::~Enumerator() {
  for (auto* item : items_) item->Release();
}

HRESULT STDMETHODCALLTYPE Enumerator::Next(ULONG count, VARIANT* out, ULONG* fetched) {
  ULONG n = 0;
  for (; n < count && at_ < items_.size(); ++n, ++at_) {
    ::VariantInit(&out[n]);
    out[n].vt = VT_DISPATCH;
    out[n].pdispVal = items_[at_];
    items_[at_]->AddRef();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE Enumerator::Skip(ULONG count) {
  at_ += count;
  return at_ <= items_.size() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE Enumerator::Reset() {
  at_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Enumerator::Clone(IEnumVARIANT** out) {
  *out = new Enumerator(items_, at_);
  return S_OK;
}

void set_enumerator(VARIANT* result, const std::vector<IDispatch*>& items) {
  if (!result) return;
  result->vt = VT_UNKNOWN;
  result->punkVal = new Enumerator(items, 0);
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

class Factory final : public IClassFactory {
 public:
  explicit Factory(std::function<IDispatch*()> create) : create_(std::move(create)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the server's loop.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* object = create_();
    const HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::function<IDispatch*()> create_;
};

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

void register_class(const std::wstring& prog_id, const std::wstring& clsid_text,
                    const std::wstring& server_arguments) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring program = L"\"" + std::wstring(path, n) + L"\"";
  if (!server_arguments.empty()) program += L" " + server_arguments;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring classes = L"Software\\Classes\\";
    set_default_value(root, classes + prog_id + L"\\CLSID", clsid_text);
    set_default_value(root, classes + L"CLSID\\" + clsid_text, prog_id);
    set_default_value(root, classes + L"CLSID\\" + clsid_text + L"\\ProgID", prog_id);
    set_default_value(root, classes + L"CLSID\\" + clsid_text + L"\\LocalServer32", program);
  }
}

int serve(const ServedApplication& application, const std::wstring& server_arguments,
          const std::wstring& ready_event) {
  register_class(application.prog_id, application.clsid_text, server_arguments);

  Factory factory(application.create);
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

  if (!ready_event.empty()) {
    const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_event.c_str());
    if (ready) {
      ::SetEvent(ready);
      ::CloseHandle(ready);
    }
  }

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
