#include "app/entry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "utils/time_stamps.h"

namespace orvane {
namespace {

// Each record lists its fields once, in order, as calls v(name, member) (v.hours for the duration,
// whose zero is written as an integer). The same list drives writing, name checking and reading.

template <class R, class V>
void base_props_fields(R& r, V& v) {
  v("schema_version", r.schema_version);
  v("entry_id", r.entry_id);
  v("process_name", r.process_name);
  v("date", r.date);
  v("start_time", r.start_time);
  v("captured_at", r.captured_at);
  v.hours("duration", r.duration);
  v("second_duration", r.second_duration);
}

template <class R, class V>
void base_document_fields(R& r, V& v) {
  v("doc_path", r.doc_path);
  v("content", r.content);
  v("title", r.title);
  v("creation_date", r.creation_date);
}

template <class R, class V>
void word_props_fields(R& r, V& v) {
  base_document_fields(r, v);
  v("content_len", r.content_len);
  v("page_count", r.page_count);
  v("current_page", r.current_page);
  v("headers", r.headers);
  v("footers", r.footers);
  v("first_page", r.first_page);
  v("last_page", r.last_page);
}

template <class R, class V>
void doc_image_fields(R& r, V& v) {
  v("page", r.page);
  v("image", r.image);
  v("size_mb", r.size_mb);
}

template <class R, class V>
void pdf_props_fields(R& r, V& v) {
  base_document_fields(r, v);
  v("images", r.images);
  v("page_count", r.page_count);
  v("current_page", r.current_page);
  v("metadata", r.metadata);
  v("first_page", r.first_page);
  v("last_page", r.last_page);
}

template <class R, class V>
void powerpoint_props_fields(R& r, V& v) {
  base_document_fields(r, v);
  v("slide_count", r.slide_count);
}

template <class R, class V>
void excel_props_fields(R& r, V& v) {
  base_document_fields(r, v);
}

template <class R, class V>
void sender_fields(R& r, V& v) {
  v("name", r.name);
  v("email", r.email);
}

template <class R, class V>
void recipient_fields(R& r, V& v) {
  v("type", r.type);
  v("name", r.name);
  v("email", r.email);
}

template <class R, class V>
void email_props_fields(R& r, V& v) {
  v("email_subject", r.email_subject);
  v("email_id", r.email_id);
  v("conversation_id", r.conversation_id);
  v("conversation_topic", r.conversation_topic);
  v("content", r.content);
  v("sender", r.sender);
  v("recipients", r.recipients);
  v("folder", r.folder);
  v("sent_on", r.sent_on);
  v("attachments", r.attachments);
  v("from_sent_inbox", r.from_sent_inbox);
}

template <class R, class V>
void meeting_props_fields(R& r, V& v) {
  base_props_fields(r, v);
  v("end_time", r.end_time);
  v("content", r.content);
  v("conversation_id", r.conversation_id);
  v("conversation_topic", r.conversation_topic);
  v("meeting_subject", r.meeting_subject);
  v("meeting_id", r.meeting_id);
  v("attachments", r.attachments);
  v("organizer", r.organizer);
  v("required_attendees", r.required_attendees);
  v("optional_attendees", r.optional_attendees);
  v("recipients", r.recipients);
  v("location", r.location);
  v("meeting_status", r.meeting_status);
  v("response_status", r.response_status);
  v("last_modification", r.last_modification);
}

template <class R, class V>
void browser_props_fields(R& r, V& v) {
  v("url", r.url);
  v("domain", r.domain);
  v("page_title", r.page_title);
  v("display_name", r.display_name);
}

template <class R, class V>
void generic_window_props_fields(R& r, V& v) {
  v("window_title", r.window_title);
  v("display_name", r.display_name);
}

template <class R, class V>
void word_entry_fields(R& r, V& v) {
  word_props_fields(r, v);
  base_props_fields(r, v);
  v("original_len", r.original_len);
  v("original_text", r.original_text);
}

template <class R, class V>
void pdf_entry_fields(R& r, V& v) {
  pdf_props_fields(r, v);
  base_props_fields(r, v);
}

template <class R, class V>
void outlook_entry_fields(R& r, V& v) {
  email_props_fields(r, v);
  base_props_fields(r, v);
}

template <class R, class V>
void excel_entry_fields(R& r, V& v) {
  excel_props_fields(r, v);
  base_props_fields(r, v);
}

template <class R, class V>
void powerpoint_entry_fields(R& r, V& v) {
  powerpoint_props_fields(r, v);
  base_props_fields(r, v);
}

template <class R, class V>
void browser_entry_fields(R& r, V& v) {
  browser_props_fields(r, v);
  base_props_fields(r, v);
}

template <class R, class V>
void generic_window_entry_fields(R& r, V& v) {
  generic_window_props_fields(r, v);
  base_props_fields(r, v);
}

// ---- writing ----

Json encode_value(const std::string& s) {
  return s;
}
Json encode_value(int n) {
  return n;
}
Json encode_value(long long n) {
  return n;
}
Json encode_value(double d) {
  return d;
}
Json encode_value(bool b) {
  return b;
}
Json encode_value(const Json& j) {
  return j;
}
Json encode_value(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}
template <class T>
requires requires(const T& t) {
  t.to_json();
}
Json encode_value(const T& record) {
  return record.to_json();
}
template <class T>
Json encode_value(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(encode_value(item));
  return out;
}

struct Writer {
  Json out = Json::object();
  template <class T>
  void operator()(const char* name, const T& value) {
    out[name] = encode_value(value);
  }
  void hours(const char* name, double value) {
    if (value == 0)
      out[name] = 0;
    else
      out[name] = value;
  }
};

template <class R, class Fields>
Json write(const R& r, Fields fields) {
  Writer w;
  fields(r, w);
  return std::move(w.out);
}

// ---- reading ----

[[noreturn]] void wrong_type(const char* record, const char* name, const char* expected) {
  throw std::invalid_argument(std::string(record) + "." + name + ": expected " + expected);
}

void decode_value(const Json& j, std::string& out, const char* rec, const char* name) {
  if (!j.is_string()) wrong_type(rec, name, "text");
  out = j.get<std::string>();
}
void decode_value(const Json& j, std::optional<std::string>& out, const char* rec,
                  const char* name) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  if (!j.is_string()) wrong_type(rec, name, "text or null");
  out = j.get<std::string>();
}
void decode_value(const Json& j, long long& out, const char* rec, const char* name) {
  if (!j.is_number_integer()) wrong_type(rec, name, "integer");
  if (j.is_number_unsigned() &&
      j.get<unsigned long long>() >
          static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
    wrong_type(rec, name, "integer in range");
  out = j.get<long long>();
}
void decode_value(const Json& j, int& out, const char* rec, const char* name) {
  long long wide = 0;
  decode_value(j, wide, rec, name);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    wrong_type(rec, name, "integer in range");
  out = static_cast<int>(wide);
}
void decode_value(const Json& j, double& out, const char* rec, const char* name) {
  if (!j.is_number()) wrong_type(rec, name, "number");
  out = j.get<double>();
}
void decode_value(const Json& j, bool& out, const char* rec, const char* name) {
  if (!j.is_boolean()) wrong_type(rec, name, "boolean");
  out = j.get<bool>();
}
// Only PdfProps::metadata is a free-form object: text to text.
void decode_value(const Json& j, Json& out, const char* rec, const char* name) {
  if (!j.is_object()) wrong_type(rec, name, "object");
  for (const auto& [key, value] : j.items())
    if (!value.is_string()) wrong_type(rec, name, "object of texts");
  out = j;
}
template <class T>
requires requires(const Json& j) {
  T::from_json(j);
}
void decode_value(const Json& j, T& out, const char*, const char*) {
  out = T::from_json(j);
}
template <class T>
void decode_value(const Json& j, std::vector<T>& out, const char* rec, const char* name) {
  if (!j.is_array()) wrong_type(rec, name, "array");
  std::vector<T> items;
  items.reserve(j.size());
  for (const Json& element : j) {
    T item{};
    decode_value(element, item, rec, name);
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

struct NameCollector {
  std::unordered_set<std::string> names;
  template <class T>
  void operator()(const char* name, const T&) {
    names.insert(name);
  }
  void hours(const char* name, const double&) { names.insert(name); }
};

struct Reader {
  const Json& in;
  const char* record;
  template <class T>
  void operator()(const char* name, T& field) {
    auto it = in.find(name);
    if (it != in.end()) decode_value(*it, field, record, name);
  }
  void hours(const char* name, double& field) { (*this)(name, field); }
};

// Fills `r` (already holding its defaults) from `j` by member name.
template <class R, class Fields>
void read_into(const Json& j, R& r, const char* record, Fields fields) {
  if (!j.is_object()) throw std::invalid_argument(std::string(record) + ": expected an object");
  NameCollector known;
  fields(r, known);
  for (const auto& [key, value] : j.items())
    if (!known.names.count(key))
      throw std::invalid_argument(std::string(record) + " has no field '" + key + "'");
  Reader reader{j, record};
  fields(r, reader);
}

#define ORVANE_FIELDS(list) [](auto& r, auto& v) { list(r, v); }

}  // namespace

// ---- base fields ----

BaseProps::BaseProps() : BaseProps(system_clock()) {}

BaseProps::BaseProps(const Clock& clock) {
  SysTime now = clock.now();
  date = local_date(now);
  start_time = utc_stamp(std::chrono::floor<std::chrono::seconds>(now));
}

Json BaseProps::to_json() const {
  return write(*this, ORVANE_FIELDS(base_props_fields));
}
BaseProps BaseProps::from_json(const Json& j) {
  BaseProps r;
  read_into(j, r, "BaseProps", ORVANE_FIELDS(base_props_fields));
  return r;
}

BaseEntry::BaseEntry(const Clock& clock, std::string_view preset_process_name) : BaseProps(clock) {
  process_name = std::string(preset_process_name);
}

void BaseEntry::calculate_duration(const Clock& clock) {
  using std::chrono::seconds;
  const auto now = std::chrono::floor<seconds>(closes_at ? *closes_at : clock.now());
  const auto start = std::chrono::floor<seconds>(parse_iso8601(start_time));
  if (now > start) {
    const long long secs = std::chrono::duration_cast<seconds>(now - start).count();
    second_duration = secs;
    // Tenths of an hour, each started six minutes counting whole; never under 0.1.
    const long long units = (secs + 359) / 360;
    duration = std::max(static_cast<double>(units) / 10.0, 0.1);
  } else {
    duration = 0;
    second_duration = 0;
  }
  captured_at = utc_stamp(now);
}

// ---- saved rules ----

bool is_saved_document(std::string_view doc_path, std::string_view unsaved_prefix) {
  return !doc_path.empty() && !doc_path.starts_with(unsaved_prefix);
}

bool is_saved_presentation(std::string_view p) {
  if (p.empty()) return false;
  if (p.starts_with("Presentation")) return false;
  // The last component: after the last separator, or after a leading drive letter and colon.
  std::string_view last = p;
  const auto sep = p.find_last_of("\\/");
  if (sep != std::string_view::npos)
    last = p.substr(sep + 1);
  else if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
    last = p.substr(2);
  if (last == p) return false;
  if (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
  if (p.starts_with("/") || p.starts_with("\\\\") || p.starts_with("https")) return true;
  return false;
}

// ---- property records ----

#define ORVANE_PLAIN_RECORD(T, list)          \
  Json T::to_json() const {                   \
    return write(*this, ORVANE_FIELDS(list)); \
  }                                           \
  T T::from_json(const Json& j) {             \
    T r{};                                    \
    read_into(j, r, #T, ORVANE_FIELDS(list)); \
    return r;                                 \
  }

ORVANE_PLAIN_RECORD(BaseDocument, base_document_fields)
ORVANE_PLAIN_RECORD(WordProps, word_props_fields)
ORVANE_PLAIN_RECORD(DocImage, doc_image_fields)
ORVANE_PLAIN_RECORD(PdfProps, pdf_props_fields)
ORVANE_PLAIN_RECORD(PowerpointProps, powerpoint_props_fields)
ORVANE_PLAIN_RECORD(ExcelProps, excel_props_fields)
ORVANE_PLAIN_RECORD(Sender, sender_fields)
ORVANE_PLAIN_RECORD(Recipient, recipient_fields)
ORVANE_PLAIN_RECORD(EmailProps, email_props_fields)
ORVANE_PLAIN_RECORD(BrowserProps, browser_props_fields)
ORVANE_PLAIN_RECORD(GenericWindowProps, generic_window_props_fields)
ORVANE_PLAIN_RECORD(MeetingProps, meeting_props_fields)

MeetingProps::MeetingProps() : MeetingProps(system_clock()) {}
MeetingProps::MeetingProps(const Clock& clock) : BaseProps(clock) {
  process_name = std::string(app_name_value(AppName::OUTLOOK_CALENDAR));
}

// ---- entry kinds ----

#define ORVANE_ENTRY_COMMON(T, list)            \
  T T::from_json(const Json& j) {               \
    T r;                                        \
    read_into(j, r, #T, ORVANE_FIELDS(list));   \
    return r;                                   \
  }                                             \
  std::unique_ptr<BaseEntry> T::clone() const { \
    return std::make_unique<T>(*this);          \
  }

#define ORVANE_ENTRY_CONSTRUCTORS(T, Props, Base, preset) \
  T::T() : T(system_clock()) {}                           \
  T::T(const Clock& clock) : Base(clock, preset) {}       \
  T::T(const Props& props, const Clock& clock) : Props(props), Base(clock, preset) {}

ORVANE_ENTRY_CONSTRUCTORS(WordEntry, WordProps, BaseEntry, app_name_value(AppName::WORD))
ORVANE_ENTRY_COMMON(WordEntry, word_entry_fields)
Json WordEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(word_entry_fields));
}
bool WordEntry::is_saved() const {
  return is_saved_document(doc_path, "Document");
}

PdfEntry::PdfEntry(const Clock& clock, std::string_view preset)
    : PdfProps(), BaseEntry(clock, preset) {}
PdfEntry::PdfEntry(const PdfProps& props, const Clock& clock, std::string_view preset)
    : PdfProps(props), BaseEntry(clock, preset) {}
Json PdfEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(pdf_entry_fields));
}
bool PdfEntry::is_saved() const {
  return is_saved_document(doc_path, "Document");
}

#define ORVANE_PDF_ENTRY(T, app)                                                                   \
  T::T() : T(system_clock()) {}                                                                    \
  T::T(const Clock& clock) : PdfEntry(clock, app_name_value(app)) {}                               \
  T::T(const PdfProps& props, const Clock& clock) : PdfEntry(props, clock, app_name_value(app)) {} \
  ORVANE_ENTRY_COMMON(T, pdf_entry_fields)

ORVANE_PDF_ENTRY(AdobeEntry, AppName::ADOBE)
ORVANE_PDF_ENTRY(KofaxEntry, AppName::KOFAX)
ORVANE_PDF_ENTRY(FoxitEntry, AppName::FOXIT)

ORVANE_ENTRY_CONSTRUCTORS(OutlookEntry, EmailProps, BaseEntry, app_name_value(AppName::OUTLOOK))
ORVANE_ENTRY_COMMON(OutlookEntry, outlook_entry_fields)
Json OutlookEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(outlook_entry_fields));
}

ORVANE_ENTRY_CONSTRUCTORS(ExcelEntry, ExcelProps, BaseEntry, app_name_value(AppName::EXCEL))
ORVANE_ENTRY_COMMON(ExcelEntry, excel_entry_fields)
Json ExcelEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(excel_entry_fields));
}
bool ExcelEntry::is_saved() const {
  return is_saved_document(doc_path, "Book");
}

ORVANE_ENTRY_CONSTRUCTORS(PowerpointEntry, PowerpointProps, BaseEntry,
                          app_name_value(AppName::POWERPOINT))
ORVANE_ENTRY_COMMON(PowerpointEntry, powerpoint_entry_fields)
Json PowerpointEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(powerpoint_entry_fields));
}
bool PowerpointEntry::is_saved() const {
  return is_saved_presentation(doc_path);
}

ORVANE_ENTRY_CONSTRUCTORS(BrowserEntry, BrowserProps, BaseEntry, std::string_view{})
ORVANE_ENTRY_COMMON(BrowserEntry, browser_entry_fields)
Json BrowserEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(browser_entry_fields));
}

ORVANE_ENTRY_CONSTRUCTORS(GenericWindowEntry, GenericWindowProps, BaseEntry, std::string_view{})
ORVANE_ENTRY_COMMON(GenericWindowEntry, generic_window_entry_fields)
Json GenericWindowEntry::to_json() const {
  return write(*this, ORVANE_FIELDS(generic_window_entry_fields));
}

}  // namespace orvane
