// An out-of-process automation server for the automation backend's tests. Started with the name
// of an event, it registers itself (ProgID, class, active object, running object table), sets the
// event and serves until its Quit member is called or it is ended. Its objects implement IDispatch
// by hand, without a type library, as late binding sees any application.
//
// It presents the automation port's contract application (tests/contract/automation_contract.h)
// and members of its own for the Windows-only tests.
//
// Members of the application (names are matched without regard to case):
//   Name, Instance, Visible (read/write), Title (read/write), Single (VT_R4), BeforeEpoch
//   (VT_DATE -1.25, 1899-12-29 06:00), Nothing (a null VT_DISPATCH), Null (VT_NULL), Documents,
//   ActiveDocument (the first document), Subtract(a, b), Echo(value), KindOf(value) (the VARIANT
//   type number received), IsDocuments(object), Fail (raises an exception), Deny (fails with
//   E_ACCESSDENIED), Quit.
// Members of Documents: Count, Item(position) (the default member), _NewEnum.
// Members of a document: Name, FullName, Range(start, end) (a range: Start, End, Text; the ends are
//   clamped to the text), Properties (Count, Item(name or position) (the default member); a
//   property: Name, Value). The first document's properties hold a value of every kind.
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "win32/com_test_server.h"

namespace {

using namespace orvane::win32::test;

std::atomic<int> instances{0};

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

// IDispatch for one object, without a type library; subclasses name their members and answer
// Invoke.
class Dispatch : public CountedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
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

 protected:
  virtual const std::vector<const wchar_t*>& members() const = 0;
};

// The positional argument `i` (first = 0) of a call.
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

// The value of a property put: the one named argument, DISPID_PROPERTYPUT.
HRESULT put_value_as(const DISPPARAMS* params, VARTYPE type, VARIANT* out) {
  if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return DISP_E_PARAMNOTFOUND;
  ::VariantInit(out);
  return ::VariantChangeType(out, &params->rgvarg[0], 0, type);
}

HRESULT raise(EXCEPINFO* info, const wchar_t* text, LONG scode) {
  if (info) {
    *info = EXCEPINFO{};
    info->bstrSource = ::SysAllocString(COM_TEST_FAILURE_SOURCE);
    info->bstrDescription = ::SysAllocString(text);
    info->scode = scode;
  }
  return DISP_E_EXCEPTION;
}

void set_text(VARIANT* result, const std::wstring& text) {
  if (!result) return;
  result->vt = VT_BSTR;
  result->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void set_object(VARIANT* result, IDispatch* object) {
  if (!result) {
    object->Release();
    return;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

class Range final : public Dispatch {
 public:
  Range(LONG start, LONG end, std::wstring text)
      : start_(start), end_(end), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
      case 2:
        if (result) {
          result->vt = VT_I4;
          result->lVal = id == 1 ? start_ : end_;
        }
        return S_OK;
      case 3:
        set_text(result, text_);
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Start", L"End", L"Text"};
    return names;
  }

 private:
  LONG start_;
  LONG end_;
  std::wstring text_;
};

// The first document's properties: one of every value kind.
struct PropertyValue {
  const wchar_t* name;
  void (*fill)(VARIANT* out);
};
const PropertyValue REPORT_PROPERTIES[] = {
    {L"Title", [](VARIANT* out) { set_text(out, L"Quartalsbericht \u2713"); }},
    {L"Pages",
     [](VARIANT* out) {
       out->vt = VT_I4;
       out->lVal = 3;
     }},
    {L"Balance",
     [](VARIANT* out) {
       out->vt = VT_I8;
       out->llVal = -(1LL << 40);
     }},
    {L"Ratio",
     [](VARIANT* out) {
       out->vt = VT_R8;
       out->dblVal = 0.25;
     }},
    {L"Final",
     [](VARIANT* out) {
       out->vt = VT_BOOL;
       out->boolVal = VARIANT_TRUE;
     }},
    {L"Created",
     [](VARIANT* out) {
       SYSTEMTIME at{};
       at.wYear = 2024;
       at.wMonth = 3;
       at.wDay = 5;
       at.wHour = 14;
       at.wMinute = 30;
       at.wSecond = 15;
       out->vt = VT_DATE;
       ::SystemTimeToVariantTime(&at, &out->date);
     }},
    {L"Price",
     [](VARIANT* out) {
       out->vt = VT_CY;
       out->cyVal.int64 = 123400;
     }},
    {L"Amount",
     [](VARIANT* out) {
       out->decVal.Hi32 = 0;
       out->decVal.Lo64 = 1234500;
       out->decVal.scale = 4;
       out->decVal.sign = DECIMAL_NEG;
       out->vt = VT_DECIMAL;
     }},
    {L"Lookup",
     [](VARIANT* out) {
       out->vt = VT_ERROR;
       out->scode = static_cast<SCODE>(0x800A07FA);
     }},
    {L"Reviewer", [](VARIANT* out) { out->vt = VT_EMPTY; }},
};

class Property final : public Dispatch {
 public:
  explicit Property(const PropertyValue& value) : value_(value) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != 1 && id != 2) return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    if (id == 1)
      set_text(result, value_.name);
    else
      value_.fill(result);
    return S_OK;
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Name", L"Value"};
    return names;
  }

 private:
  const PropertyValue& value_;
};

class Properties final : public Dispatch {
 public:
  explicit Properties(std::vector<const PropertyValue*> values) : values_(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
        if (result) {
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(values_.size());
        }
        return S_OK;
      case 2:
      case DISPID_VALUE: {
        const VARIANT* index = argument(params, 0);
        if (!index) return DISP_E_PARAMNOTFOUND;
        const PropertyValue* found = nullptr;
        if (index->vt == VT_BSTR) {
          for (const auto* value : values_)
            if (::lstrcmpW(value->name, index->bstrVal) == 0) found = value;
        } else {
          VARIANT position;
          if (FAILED(argument_as(params, 0, VT_I4, &position))) return DISP_E_TYPEMISMATCH;
          if (position.lVal >= 1 && static_cast<std::size_t>(position.lVal) <= values_.size())
            found = values_[static_cast<std::size_t>(position.lVal - 1)];
        }
        if (!found) return DISP_E_BADINDEX;
        set_object(result, new Property(*found));
        return S_OK;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Count", L"Item"};
    return names;
  }

 private:
  std::vector<const PropertyValue*> values_;
};

class Document final : public Dispatch {
 public:
  Document(std::wstring name, std::wstring text, std::vector<const PropertyValue*> properties)
      : name_(std::move(name)), text_(std::move(text)), properties_(std::move(properties)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
        set_text(result, name_);
        return S_OK;
      case 2:
        set_text(result, L"C:\\Orvane Tests\\" + name_);
        return S_OK;
      case 3: {
        VARIANT start, end;
        if (FAILED(argument_as(params, 0, VT_I4, &start)) ||
            FAILED(argument_as(params, 1, VT_I4, &end)))
          return DISP_E_TYPEMISMATCH;
        // As a word processor does, a range past either end of the text stops there.
        const LONG length = static_cast<LONG>(text_.size());
        const LONG to = std::clamp<LONG>(end.lVal, 0, length);
        const LONG from = std::clamp<LONG>(start.lVal, 0, to);
        set_object(result, new Range(from, to,
                                     text_.substr(static_cast<std::size_t>(from),
                                                  static_cast<std::size_t>(to - from))));
        return S_OK;
      }
      case 4:
        set_object(result, new Properties(properties_));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Name", L"FullName", L"Range",
                                                      L"Properties"};
    return names;
  }

 private:
  std::wstring name_;
  std::wstring text_;
  std::vector<const PropertyValue*> properties_;
};

// An enumerator over a list of objects.
class Enumerator final : public CountedObject<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  Enumerator(std::vector<IDispatch*> items, std::size_t at) : items_(std::move(items)), at_(at) {
    for (auto* item : items_) item->AddRef();
  }
  ~Enumerator() {
    for (auto* item : items_) item->Release();
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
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
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    at_ += count;
    return at_ <= items_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    *out = new Enumerator(items_, at_);
    return S_OK;
  }

 private:
  std::vector<IDispatch*> items_;
  std::size_t at_;
};

class Documents final : public Dispatch {
 public:
  Documents() {
    std::vector<const PropertyValue*> report_properties;
    for (const auto& value : REPORT_PROPERTIES) report_properties.push_back(&value);
    items_.push_back(new Document(L"report.docx", COM_TEST_DOCUMENT_TEXT, report_properties));
    items_.push_back(new Document(L"notes.docx", L"Call the client.", {}));
  }
  ~Documents() {
    for (auto* item : items_) item->Release();
  }
  IDispatch* first() const { return items_.front(); }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
        if (result) {
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(items_.size());
        }
        return S_OK;
      case 2:
      case DISPID_VALUE: {
        VARIANT index;
        if (FAILED(argument_as(params, 0, VT_I4, &index))) return DISP_E_TYPEMISMATCH;
        if (index.lVal < 1 || static_cast<std::size_t>(index.lVal) > items_.size())
          return DISP_E_BADINDEX;
        if (result) {
          result->vt = VT_DISPATCH;
          result->pdispVal = items_[static_cast<std::size_t>(index.lVal - 1)];
          result->pdispVal->AddRef();
        }
        return S_OK;
      }
      case DISPID_NEWENUM:
        if (result) {
          result->vt = VT_UNKNOWN;
          result->punkVal = new Enumerator(items_, 0);
        }
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Count", L"Item"};
    return names;
  }

 private:
  std::vector<IDispatch*> items_;
};

enum Member : DISPID {
  NAME = 1,
  INSTANCE,
  VISIBLE,
  TITLE,
  SINGLE,
  BEFORE_EPOCH,
  NOTHING,
  NULL_VALUE,
  DOCUMENTS,
  ACTIVE_DOCUMENT,
  SUBTRACT,
  ECHO,
  KIND_OF,
  IS_DOCUMENTS,
  FAIL,
  DENY,
  QUIT,
};

class Application final : public Dispatch {
 public:
  Application() : instance_(++instances) {}
  ~Application() { documents_->Release(); }
  IDispatch* first_document() const { return documents_->first(); }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* bad) override {
    VARIANT scratch;
    ::VariantInit(&scratch);
    VARIANT* out = result ? result : &scratch;
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    switch (id) {
      case NAME:
        // Non-ASCII and a character outside the Basic Multilingual Plane.
        set_text(out, L"Orvane Pr\u00FCfserver \u2713 \U0001F4C4");
        break;
      case INSTANCE:
        out->vt = VT_I4;
        out->lVal = instance_;
        break;
      case VISIBLE:
        if (put) {
          VARIANT v;
          if (FAILED(put_value_as(params, VT_BOOL, &v))) return DISP_E_TYPEMISMATCH;
          visible_ = v.boolVal != VARIANT_FALSE;
          break;
        }
        out->vt = VT_BOOL;
        out->boolVal = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case TITLE:
        if (put) {
          VARIANT v;
          if (FAILED(put_value_as(params, VT_BSTR, &v))) return DISP_E_TYPEMISMATCH;
          title_.assign(v.bstrVal, ::SysStringLen(v.bstrVal));
          ::VariantClear(&v);
          break;
        }
        set_text(out, title_);
        break;
      case SINGLE:
        out->vt = VT_R4;
        out->fltVal = 1.5f;
        break;
      case BEFORE_EPOCH:
        out->vt = VT_DATE;
        out->date = -1.25;
        break;
      case NOTHING:
        out->vt = VT_DISPATCH;
        out->pdispVal = nullptr;
        break;
      case NULL_VALUE:
        out->vt = VT_NULL;
        break;
      case DOCUMENTS:
        out->vt = VT_DISPATCH;
        out->pdispVal = documents_;
        documents_->AddRef();
        break;
      case ACTIVE_DOCUMENT:
        out->vt = VT_DISPATCH;
        out->pdispVal = documents_->first();
        out->pdispVal->AddRef();
        break;
      case SUBTRACT: {
        VARIANT a, b;
        if (FAILED(argument_as(params, 0, VT_I4, &a)) || FAILED(argument_as(params, 1, VT_I4, &b)))
          return DISP_E_TYPEMISMATCH;
        out->vt = VT_I4;
        out->lVal = a.lVal - b.lVal;
        break;
      }
      case ECHO: {
        const VARIANT* in = argument(params, 0);
        if (!in) return DISP_E_PARAMNOTFOUND;
        ::VariantCopyInd(out, const_cast<VARIANT*>(in));
        break;
      }
      case KIND_OF: {
        const VARIANT* in = argument(params, 0);
        if (!in) return DISP_E_PARAMNOTFOUND;
        out->vt = VT_I4;
        out->lVal = in->vt;
        break;
      }
      case IS_DOCUMENTS: {
        const VARIANT* in = argument(params, 0);
        if (!in || in->vt != VT_DISPATCH) {
          if (bad) *bad = 0;
          return DISP_E_TYPEMISMATCH;
        }
        // Identity is the IUnknown: a proxy handed back is unmarshalled to the object itself.
        IUnknown* theirs = nullptr;
        IUnknown* ours = nullptr;
        in->pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
        documents_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ours));
        out->vt = VT_BOOL;
        out->boolVal = theirs == ours ? VARIANT_TRUE : VARIANT_FALSE;
        if (theirs) theirs->Release();
        if (ours) ours->Release();
        break;
      }
      case FAIL:
        return raise(info, COM_TEST_FAILURE_TEXT, COM_TEST_FAILURE_SCODE);
      case DENY:
        return E_ACCESSDENIED;
      case QUIT:
        ::PostQuitMessage(0);
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    ::VariantClear(&scratch);
    return S_OK;
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {
        L"Name",    L"Instance",    L"Visible",   L"Title",          L"Single",   L"BeforeEpoch",
        L"Nothing", L"Null",        L"Documents", L"ActiveDocument", L"Subtract", L"Echo",
        L"KindOf",  L"IsDocuments", L"Fail",      L"Deny",           L"Quit"};
    return names;
  }

 private:
  LONG instance_;
  bool visible_ = false;
  std::wstring title_ = L"untitled";
  Documents* documents_ = new Documents();
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* app = new Application();
    const HRESULT hr = app->QueryInterface(riid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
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

// The ProgID and the class, for this user and for the machine: COM across processes under Wine
// finds a ProgID only under HKLM\Software\Classes; on Windows without elevation only the user's
// keys can be written.
void register_class() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  const std::wstring program = L"\"" + std::wstring(path, n) + L"\"";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring classes = L"Software\\Classes\\";
    set_default_value(root, classes + COM_TEST_PROG_ID + L"\\CLSID", COM_TEST_CLSID_TEXT);
    set_default_value(root, classes + L"CLSID\\" + COM_TEST_CLSID_TEXT, COM_TEST_PROG_ID);
    set_default_value(root, classes + L"CLSID\\" + COM_TEST_CLSID_TEXT + L"\\ProgID",
                      COM_TEST_PROG_ID);
    set_default_value(root, classes + L"CLSID\\" + COM_TEST_CLSID_TEXT + L"\\LocalServer32",
                      program);
  }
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

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) < 0) return 1;
  register_class();

  static Factory factory;
  DWORD class_cookie = 0;
  HRESULT hr = ::CoRegisterClassObject(COM_TEST_CLSID, &factory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE, &class_cookie);
  if (FAILED(hr)) return fail("CoRegisterClassObject", hr);

  auto* app = new Application();
  DWORD active_cookie = 0;
  hr = with_retries([&] {
    return ::RegisterActiveObject(app, COM_TEST_CLSID, ACTIVEOBJECT_STRONG, &active_cookie);
  });
  if (FAILED(hr)) return fail("RegisterActiveObject", hr);

  IRunningObjectTable* table = nullptr;
  IMoniker* moniker = nullptr;
  DWORD document_cookie = 0;
  hr = with_retries([&] { return ::GetRunningObjectTable(0, &table); });
  if (FAILED(hr)) return fail("GetRunningObjectTable", hr);
  hr = ::CreateFileMoniker(COM_TEST_DOCUMENT_PATH, &moniker);
  if (FAILED(hr)) return fail("CreateFileMoniker", hr);
  hr = with_retries([&] {
    return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, app->first_document(), moniker,
                           &document_cookie);
  });
  if (FAILED(hr)) return fail("IRunningObjectTable::Register", hr);

  if (argc > 1) {
    const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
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

  table->Revoke(document_cookie);
  moniker->Release();
  table->Release();
  ::RevokeActiveObject(active_cookie, nullptr);
  ::CoRevokeClassObject(class_cookie);
  app->Release();
  ::CoUninitialize();
  return 0;
}
