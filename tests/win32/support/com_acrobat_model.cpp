#include "win32/support/com_acrobat_model.h"

#include "win32/com_test_server.h"

namespace orvane::win32::test {

std::wstring device_independent_path(const std::wstring& windows_path) {
  std::wstring path = windows_path;
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  // A drive letter and its colon become the first segment.
  if (path.size() >= 2 && path[1] == L':') path = L"/" + path.substr(0, 1) + path.substr(2);
  return path;
}

namespace {

// The one document shown, as its parts see it.
struct Shown {
  std::wstring path;
  LONG pages = 1;
  LONG page = 1;
};

// Every object below the document: the view document, the document, its JavaScript object and
// the page view. They differ in their members only.
class DocumentPart final : public Dispatch {
 public:
  enum class Part { view_document, document, js_object, page_view };

  DocumentPart(const Shown& shown, Part part) : shown_(shown), part_(part) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    switch (part_) {
      case Part::view_document:
        if (id != 1 && id != 2) break;
        set_object(result, new DocumentPart(shown_, id == 1 ? Part::document : Part::page_view));
        return S_OK;
      case Part::document:
        if (id == 1) {
          set_object(result, new DocumentPart(shown_, Part::js_object));
          return S_OK;
        }
        if (id != 2) break;
        set_int(result, shown_.pages);
        return S_OK;
      case Part::js_object:
        if (id == 1) {
          set_text(result, device_independent_path(shown_.path));
          return S_OK;
        }
        if (id != 2) break;
        set_int(result, shown_.pages);
        return S_OK;
      case Part::page_view:
        if (id != 1) break;
        set_int(result, shown_.page - 1);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> view_document = {L"GetPDDoc", L"GetAVPageView"};
    static const std::vector<const wchar_t*> document = {L"GetJSObject", L"GetNumPages"};
    static const std::vector<const wchar_t*> js_object = {L"path", L"numPages"};
    static const std::vector<const wchar_t*> page_view = {L"GetPageNum"};
    switch (part_) {
      case Part::view_document:
        return view_document;
      case Part::document:
        return document;
      case Part::js_object:
        return js_object;
      case Part::page_view:
        break;
    }
    return page_view;
  }

 private:
  const Shown& shown_;
  Part part_;
};

class App final : public Dispatch {
 public:
  explicit App(const Shown& shown) : shown_(shown) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    switch (id) {
      case 1:
        set_object(result, new DocumentPart(shown_, DocumentPart::Part::view_document));
        return S_OK;
      case 2:
        set_int(result, 1);
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"GetActiveDoc", L"GetNumAVDocs"};
    return names;
  }

 private:
  const Shown& shown_;
};

}  // namespace

ServedApplication acrobat_application(const std::wstring& pdf_path, LONG pages, LONG page) {
  // One instance for the life of the server.
  static Shown shown;
  shown = {pdf_path, pages, page};
  static App* app = new App(shown);
  return {ACROBAT_PROG_ID,
          ACROBAT_TEST_CLSID,
          [] {
            app->AddRef();
            return static_cast<IDispatch*>(app);
          },
          app,
          {}};
}

}  // namespace orvane::win32::test
