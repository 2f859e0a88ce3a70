#include "win32/support/com_word_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win32/com_test_server.h"

namespace orvane::win32::test {

void write_word_state(const std::filesystem::path& file, const WordDocumentState& state) {
  std::ostringstream out;
  if (!state.full_name.empty()) out << "full_name=" << state.full_name << "\n";
  if (!state.title.empty()) out << "title=" << state.title << "\n";
  if (!state.creation_date.empty()) out << "creation_date=" << state.creation_date << "\n";
  if (state.pages > 0) out << "pages=" << state.pages << "\n";
  if (!state.header.empty()) out << "header=" << state.header << "\n";
  if (!state.footer.empty()) out << "footer=" << state.footer << "\n";
  out << "visible=" << (state.visible ? "true" : "false") << "\n\n" << state.text;
  auto temporary = file;
  temporary += ".tmp";
  std::ofstream(temporary, std::ios::binary) << out.str();
  std::filesystem::rename(temporary, file);
}

std::optional<WordDocumentState> read_word_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  WordDocumentState state;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "full_name") state.full_name = value;
    if (key == "title") state.title = value;
    if (key == "creation_date") state.creation_date = value;
    if (key == "pages") state.pages = std::atoi(value.c_str());
    if (key == "header") state.header = value;
    if (key == "footer") state.footer = value;
    if (key == "visible") state.visible = value != "false" && value != "0";
  }
  std::ostringstream rest;
  rest << in.rdbuf();
  state.text = rest.str();
  return state;
}

namespace {

// What every object of the instance shares: the state file and the Application object, which
// lives as long as the server.
struct Word {
  std::filesystem::path state_file;
  IDispatch* application = nullptr;

  IDispatch* app() const {
    application->AddRef();
    return application;
  }
  // The open document's state, or absent when none is open.
  std::optional<WordDocumentState> document() const {
    auto state = read_word_state(state_file);
    if (state && state.value().full_name.empty()) return std::nullopt;
    return state;
  }
};

// The full name's last segment.
std::wstring name_of(const std::wstring& full_name) {
  const auto slash = full_name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full_name : full_name.substr(slash + 1);
}

LONG length_of(const std::wstring& text) {
  return static_cast<LONG>(text.size());
}

class Range final : public Dispatch {
 public:
  Range(const Word& word, LONG start, LONG end) : word_(word), start_(start), end_(end) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    const auto doc = word_.document();
    if (!doc) return RPC_E_DISCONNECTED;
    const std::wstring text = wide_of(doc->text);
    const LONG end = std::clamp<LONG>(end_, 0, length_of(text));
    const LONG start = std::clamp<LONG>(start_, 0, end);
    switch (id) {
      case 1:
        set_int(result, start);
        return S_OK;
      case 2:
        set_int(result, end);
        return S_OK;
      case 3:
        set_text(result, text.substr(static_cast<std::size_t>(start),
                                     static_cast<std::size_t>(end - start)));
        return S_OK;
      case 4:
        set_object(result, word_.app());
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Start", L"End", L"Text", L"Application"};
    return names;
  }

 private:
  const Word& word_;
  LONG start_;
  LONG end_;
};

// The built-in properties the state gives, in this order.
const wchar_t* const BUILT_IN_PROPERTIES[] = {L"Title", L"Creation Date", L"Number of pages"};

class Property final : public Dispatch {
 public:
  Property(const Word& word, std::wstring name) : word_(word), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    const auto doc = word_.document();
    if (!doc) return RPC_E_DISCONNECTED;
    if (id == 1) {
      set_text(result, name_);
      return S_OK;
    }
    if (id != 2) return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    if (::lstrcmpiW(name_.c_str(), L"Title") == 0 && !doc->title.empty()) {
      set_text(result, wide_of(doc->title));
    } else if (::lstrcmpiW(name_.c_str(), L"Number of pages") == 0 && doc->pages > 0) {
      set_int(result, doc->pages);
    } else if (::lstrcmpiW(name_.c_str(), L"Creation Date") == 0 && !doc->creation_date.empty()) {
      SYSTEMTIME at{};
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      std::sscanf(doc->creation_date.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour,
                  &minute, &second);
      at.wYear = static_cast<WORD>(year);
      at.wMonth = static_cast<WORD>(month);
      at.wDay = static_cast<WORD>(day);
      at.wHour = static_cast<WORD>(hour);
      at.wMinute = static_cast<WORD>(minute);
      at.wSecond = static_cast<WORD>(second);
      result->vt = VT_DATE;
      ::SystemTimeToVariantTime(&at, &result->date);
    } else {
      result->vt = VT_EMPTY;  // a built-in property without a value
    }
    return S_OK;
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Name", L"Value"};
    return names;
  }

 private:
  const Word& word_;
  std::wstring name_;
};

class Properties final : public Collection {
 public:
  explicit Properties(const Word& word) : word_(word) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* bad) override {
    // Any built-in name has a property; one the state does not give has no value.
    const VARIANT* index = argument(params, 0);
    if ((id == 2 || id == DISPID_VALUE) && index && index->vt == VT_BSTR) {
      if (!word_.document()) return RPC_E_DISCONNECTED;
      set_object(result,
                 new Property(word_, std::wstring(index->bstrVal, ::SysStringLen(index->bstrVal))));
      return S_OK;
    }
    return Collection::Invoke(id, riid, lcid, flags, params, result, info, bad);
  }

 protected:
  std::optional<LONG> count() const override {
    if (!word_.document()) return std::nullopt;
    return static_cast<LONG>(std::size(BUILT_IN_PROPERTIES));
  }
  IDispatch* make(LONG position) const override {
    return new Property(word_, BUILT_IN_PROPERTIES[position - 1]);
  }

 private:
  const Word& word_;
};

// The text of a header or footer: only the primary one (index 1) has one.
class HeaderFooterRange final : public Dispatch {
 public:
  HeaderFooterRange(const Word& word, bool header, LONG index)
      : word_(word), header_(header), index_(index) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    const auto doc = word_.document();
    if (!doc) return RPC_E_DISCONNECTED;
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    set_text(result, index_ == 1 ? wide_of(header_ ? doc->header : doc->footer) : L"");
    return S_OK;
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Text"};
    return names;
  }

 private:
  const Word& word_;
  bool header_;
  LONG index_;
};

class HeaderFooter final : public Dispatch {
 public:
  HeaderFooter(const Word& word, bool header, LONG index)
      : word_(word), header_(header), index_(index) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (!word_.document()) return RPC_E_DISCONNECTED;
    switch (id) {
      case 1:
        set_int(result, index_);
        return S_OK;
      case 2:
        set_object(result, new HeaderFooterRange(word_, header_, index_));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Index", L"Range"};
    return names;
  }

 private:
  const Word& word_;
  bool header_;
  LONG index_;
};

// A section's Headers or Footers: Word's three (primary, first page, even pages).
class HeadersFooters final : public Collection {
 public:
  HeadersFooters(const Word& word, bool header) : word_(word), header_(header) {}

 protected:
  std::optional<LONG> count() const override {
    if (!word_.document()) return std::nullopt;
    return 3;
  }
  IDispatch* make(LONG position) const override {
    return new HeaderFooter(word_, header_, position);
  }

 private:
  const Word& word_;
  bool header_;
};

class Section final : public Dispatch {
 public:
  explicit Section(const Word& word) : word_(word) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (!word_.document()) return RPC_E_DISCONNECTED;
    switch (id) {
      case 1:
        set_int(result, 1);
        return S_OK;
      case 2:
      case 3:
        set_object(result, new HeadersFooters(word_, id == 2));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Index", L"Headers", L"Footers"};
    return names;
  }

 private:
  const Word& word_;
};

// A document has one section.
class Sections final : public Collection {
 public:
  explicit Sections(const Word& word) : word_(word) {}

 protected:
  std::optional<LONG> count() const override {
    if (!word_.document()) return std::nullopt;
    return 1;
  }
  IDispatch* make(LONG) const override { return new Section(word_); }

 private:
  const Word& word_;
};

enum DocumentMember : DISPID {
  DOC_FULL_NAME = 1,
  DOC_PROPERTIES,
  DOC_NAME,
  DOC_CONTENT,
  DOC_RANGE,
  DOC_SECTIONS,
  DOC_APPLICATION,
};

class Document final : public Dispatch {
 public:
  explicit Document(const Word& word) : word_(word) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* bad) override {
    const auto doc = word_.document();
    if (!doc) return RPC_E_DISCONNECTED;
    switch (id) {
      case DOC_FULL_NAME:
        set_text(result, wide_of(doc->full_name));
        return S_OK;
      case DOC_PROPERTIES: {
        auto* properties = new Properties(word_);
        if (argument(params, 0)) {
          // BuiltInDocumentProperties(name): the property itself.
          const HRESULT hr =
              properties->Invoke(DISPID_VALUE, riid, lcid, flags, params, result, info, bad);
          properties->Release();
          return hr;
        }
        set_object(result, properties);
        return S_OK;
      }
      case DOC_NAME:
        set_text(result, name_of(wide_of(doc->full_name)));
        return S_OK;
      case DOC_CONTENT:
        set_object(result, new Range(word_, 0, length_of(wide_of(doc->text))));
        return S_OK;
      case DOC_RANGE: {
        VARIANT start, end;
        start.vt = end.vt = VT_I4;
        start.lVal = 0;
        end.lVal = length_of(wide_of(doc->text));
        if (argument(params, 0) && FAILED(argument_as(params, 0, VT_I4, &start)))
          return DISP_E_TYPEMISMATCH;
        if (argument(params, 1) && FAILED(argument_as(params, 1, VT_I4, &end)))
          return DISP_E_TYPEMISMATCH;
        set_object(result, new Range(word_, start.lVal, end.lVal));
        return S_OK;
      }
      case DOC_SECTIONS:
        set_object(result, new Sections(word_));
        return S_OK;
      case DOC_APPLICATION:
        set_object(result, word_.app());
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {
        L"FullName",   L"BuiltInDocumentProperties", L"Name", L"Content", L"Range", L"Sections",
        L"Application"};
    return names;
  }

 private:
  const Word& word_;
};

// Documents (the open document, when there is one) or ProtectedViewWindows (always empty).
class DocumentList final : public Collection {
 public:
  DocumentList(const Word& word, bool protected_view)
      : word_(word), protected_view_(protected_view) {}

 protected:
  std::optional<LONG> count() const override {
    return protected_view_ || !word_.document() ? 0 : 1;
  }
  IDispatch* make(LONG) const override { return new Document(word_); }
  LONG find(const wchar_t* name) const override {
    const auto doc = word_.document();
    if (protected_view_ || !doc) return 0;
    const std::wstring full_name = wide_of(doc->full_name);
    return ::lstrcmpiW(name, full_name.c_str()) == 0 ||
                   ::lstrcmpiW(name, name_of(full_name).c_str()) == 0
               ? 1
               : 0;
  }

 private:
  const Word& word_;
  bool protected_view_;
};

enum ApplicationMember : DISPID {
  APP_VISIBLE = 1,
  APP_ACTIVE_DOCUMENT,
  APP_ACTIVE_PROTECTED_VIEW_WINDOW,
  APP_PROTECTED_VIEW_WINDOWS,
  APP_NAME,
  APP_DOCUMENTS,
  APP_APPLICATION,
  APP_PARENT,
};

class Application final : public Dispatch {
 public:
  explicit Application(Word& word) : word_(word) { word_.application = this; }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    switch (id) {
      case APP_VISIBLE: {
        const auto state = read_word_state(word_.state_file);
        set_bool(result, !state || state->visible);
        return S_OK;
      }
      case APP_ACTIVE_DOCUMENT:
        set_object(result, word_.document() ? new Document(word_) : nullptr);
        return S_OK;
      case APP_ACTIVE_PROTECTED_VIEW_WINDOW:
        set_object(result, nullptr);
        return S_OK;
      case APP_PROTECTED_VIEW_WINDOWS:
      case APP_DOCUMENTS:
        set_object(result, new DocumentList(word_, id == APP_PROTECTED_VIEW_WINDOWS));
        return S_OK;
      case APP_NAME:
        set_text(result, L"Microsoft Word");
        return S_OK;
      case APP_APPLICATION:
      case APP_PARENT:
        set_object(result, word_.app());
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 protected:
  const std::vector<const wchar_t*>& members() const override {
    static const std::vector<const wchar_t*> names = {L"Visible",
                                                      L"ActiveDocument",
                                                      L"ActiveProtectedViewWindow",
                                                      L"ProtectedViewWindows",
                                                      L"Name",
                                                      L"Documents",
                                                      L"Application",
                                                      L"Parent"};
    return names;
  }

 private:
  Word& word_;
};

}  // namespace

ServedApplication word_application(const std::filesystem::path& state_file) {
  // One instance for the life of the server.
  static Word word;
  word.state_file = state_file;
  auto* application = new Application(word);
  ServedApplication served{
      WORD_PROG_ID, WORD_TEST_CLSID, [] { return word.app(); }, application, {}};
  if (const auto doc = word.document())
    served.running_objects.emplace_back(wide_of(doc->full_name), new Document(word));
  return served;
}

}  // namespace orvane::win32::test
