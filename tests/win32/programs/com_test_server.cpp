// An out-of-process automation server for the automation backend's tests and the program's
// end-to-end test. Started with the name of an event, it registers itself (ProgID, class, active
// object, running object table), sets the event and serves until its Quit member is called or it
// is ended. Its objects implement IDispatch by hand (support/com_server_support.h).
//
//   com_test_server.exe <event>
//       the automation port's contract application and members of its own for the Windows-only
//       tests (below)
//   com_test_server.exe word <state-file> <event>
//       Word (support/com_word_model.h)
//   com_test_server.exe acrobat <pdf-path> [<pages> <page>] <event>
//       Acrobat (support/com_acrobat_model.h)
//
// Members of the application (names are matched without regard to case):
//   Name, Instance, Visible (read/write), Title (read/write), Single (VT_R4), BeforeEpoch
//   (VT_DATE -1.25, 1899-12-29 06:00), Nothing (a null VT_DISPATCH), Null (VT_NULL), Documents,
//   ActiveDocument (the first document), Subtract(a, b), Echo(value), KindOf(value) (the VARIANT
//   type number received), IsDocuments(object), Fail (raises an exception), Deny (fails with
//   E_ACCESSDENIED), Quit.
// Members of Documents: Count, Item(position) (the default member), _NewEnum.
// Members of a document: Name, FullName, Range(start, end) (a range: Start, End, Text; the ends are
//   clamped to the text), Properties (Count, Item(name or position) (the default member),
//   _NewEnum; a property: Name, Value). The first document's properties hold a value of every
//   kind. Both collections are support/com_server_support.h's Collection.
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "win32/com_test_server.h"
#include "win32/support/com_acrobat_model.h"
#include "win32/support/com_server_support.h"
#include "win32/support/com_word_model.h"

namespace {

using namespace orvane::win32::test;

std::atomic<int> instances{0};

class Range final : public Dispatch {
 public:
  Range(LONG start, LONG end, std::wstring text)
      : start_(start), end_(end), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
      case 2:
        set_int(result, id == 1 ? start_ : end_);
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

// A document's properties, by name (as given) or position.
class Properties final : public Collection {
 public:
  explicit Properties(std::vector<const PropertyValue*> values) : values_(std::move(values)) {}

 protected:
  std::optional<LONG> count() const override { return static_cast<LONG>(values_.size()); }
  IDispatch* make(LONG position) const override {
    return new Property(*values_[static_cast<std::size_t>(position - 1)]);
  }
  LONG find(const wchar_t* name) const override {
    for (std::size_t i = 0; i < values_.size(); ++i)
      if (::lstrcmpW(values_[i]->name, name) == 0) return static_cast<LONG>(i + 1);
    return 0;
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

// The documents by position; each Item is the same object.
class Documents final : public Collection {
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

 protected:
  std::optional<LONG> count() const override { return static_cast<LONG>(items_.size()); }
  IDispatch* make(LONG position) const override {
    IDispatch* item = items_[static_cast<std::size_t>(position - 1)];
    item->AddRef();
    return item;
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
        return raise(info, COM_TEST_FAILURE_SOURCE, COM_TEST_FAILURE_TEXT, COM_TEST_FAILURE_SCODE);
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

// The contract application: a new one for each CoCreateInstance, the first one active.
ServedApplication contract_application() {
  auto* app = new Application();
  return {COM_TEST_PROG_ID,
          COM_TEST_CLSID,
          [] { return static_cast<IDispatch*>(new Application()); },
          app,
          {{COM_TEST_DOCUMENT_PATH, app->first_document()}}};
}

std::wstring quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

int usage() {
  std::fprintf(stderr,
               "usage: com_test_server.exe <event>\n"
               "       com_test_server.exe word <state-file> <event>\n"
               "       com_test_server.exe acrobat <pdf-path> [<pages> <page>] <event>\n");
  return 2;
}

}  // namespace

int main() {
  const std::vector<std::wstring> args = program_arguments();
  if (::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) < 0) return 1;

  // What COM starts when it starts the server itself (LocalServer32) comes up in the same mode;
  // it then gets "-Embedding" where the event would be.
  ServedApplication served;
  std::wstring server_arguments;
  std::wstring event;
  if (!args.empty() && args[0] == WORD_MODE) {
    if (args.size() < 2) return usage();
    served = word_application(std::filesystem::path(args[1]));
    server_arguments = std::wstring(WORD_MODE) + L" " + quoted(args[1]);
    if (args.size() > 2) event = args[2];
  } else if (!args.empty() && args[0] == ACROBAT_MODE) {
    if (args.size() < 2 || args.size() > 5) return usage();
    const bool pages_given = args.size() >= 4;
    const LONG pages = pages_given ? std::wcstol(args[2].c_str(), nullptr, 10) : 1;
    const LONG page = pages_given ? std::wcstol(args[3].c_str(), nullptr, 10) : 1;
    served = acrobat_application(args[1], pages, page);
    server_arguments = std::wstring(ACROBAT_MODE) + L" " + quoted(args[1]);
    if (pages_given) server_arguments += L" " + args[2] + L" " + args[3];
    if (args.size() == 3 || args.size() == 5) event = args.back();
  } else {
    served = contract_application();
    if (!args.empty()) event = args[0];
  }
  const int status = serve(served, server_arguments, event);
  served.active->Release();
  ::CoUninitialize();
  return status;
}
