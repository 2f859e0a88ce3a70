#pragma once

// The entry model: property records that readers return and the entries that trackers build and
// publish. Every field holds a JSON form only, so a record can go through the content worker's
// channel and into an activity event member by member.
//
// Conventions of every record and entry kind below:
// - `Json to_json() const`: one member per field, in field order.
// - `static T from_json(const Json&)`: builds the record by member name; missing members keep
//   their defaults; a member the record does not have, a value of the wrong JSON type or a text
//   that is not an object throws std::invalid_argument naming the record and member.
// - Records that carry `date` and `start_time` (BaseProps, MeetingProps and every entry kind)
//   take them from a clock at construction: the default constructor reads system_clock(), the
//   explicit `T(const Clock&)` reads the given clock.
// - Integer fields are `int` (pages, counts, status numbers) or `long long` (text lengths,
//   second_duration); reals are `double`; "text or null" is std::optional<std::string>.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_name.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

inline constexpr std::string_view SCHEMA_VERSION = "1.0";

// Fields that every entry and every meeting record has.
struct BaseProps {
  std::string schema_version{SCHEMA_VERSION};
  std::string entry_id;
  std::string process_name;
  std::string date;        // local date at creation
  std::string start_time;  // UTC stamp at creation
  std::optional<std::string> captured_at;
  double duration = 0;
  long long second_duration = 0;

  BaseProps();
  explicit BaseProps(const Clock& clock);

  Json to_json() const;
  static BaseProps from_json(const Json& j);
  bool operator==(const BaseProps&) const = default;
};

// Common part of the document records.
struct BaseDocument {
  std::string doc_path;
  std::string content;
  std::string title;
  std::string creation_date;

  Json to_json() const;
  static BaseDocument from_json(const Json& j);
  bool operator==(const BaseDocument&) const = default;
};

struct WordProps : BaseDocument {
  long long content_len = 0;
  int page_count = 1;
  int current_page = 1;
  std::string headers;
  std::string footers;
  int first_page = 0;
  int last_page = 0;

  Json to_json() const;
  static WordProps from_json(const Json& j);
  bool operator==(const WordProps&) const = default;
};

// One image taken from a PDF.
struct DocImage {
  int page = 0;        // 1-based page number
  std::string image;   // base64 of the PNG
  double size_mb = 0;  // decoded pixel size in MiB

  Json to_json() const;
  static DocImage from_json(const Json& j);
  bool operator==(const DocImage&) const = default;
};

struct PdfProps : BaseDocument {
  std::vector<DocImage> images;
  int page_count = 1;
  int current_page = 1;
  // The document-information entries, text to text, in the order the file gives them. Kept as a
  // JSON object so the order survives; from_json accepts only text values.
  Json metadata = Json::object();
  int first_page = 0;
  int last_page = 0;

  Json to_json() const;
  static PdfProps from_json(const Json& j);
  bool operator==(const PdfProps&) const = default;
};

struct PowerpointProps : BaseDocument {
  int slide_count = 0;

  Json to_json() const;
  static PowerpointProps from_json(const Json& j);
  bool operator==(const PowerpointProps&) const = default;
};

struct ExcelProps : BaseDocument {
  Json to_json() const;
  static ExcelProps from_json(const Json& j);
  bool operator==(const ExcelProps&) const = default;
};

struct Sender {
  std::string name;
  std::string email;

  Json to_json() const;
  static Sender from_json(const Json& j);
  bool operator==(const Sender&) const = default;
};

struct Recipient {
  int type = 0;  // Outlook's recipient type number
  std::string name;
  std::string email;

  Json to_json() const;
  static Recipient from_json(const Json& j);
  bool operator==(const Recipient&) const = default;
};

struct EmailProps {
  std::string email_subject;
  std::string email_id;
  std::string conversation_id;
  std::string conversation_topic;
  std::string content;
  Sender sender;
  std::vector<Recipient> recipients;
  std::string folder;
  std::string sent_on;
  std::vector<std::string> attachments;
  bool from_sent_inbox = false;

  Json to_json() const;
  static EmailProps from_json(const Json& j);
  bool operator==(const EmailProps&) const = default;
};

// A harvested calendar meeting; its process_name defaults to the OUTLOOK_CALENDAR value.
struct MeetingProps : BaseProps {
  std::optional<std::string> end_time;
  std::string content;
  std::string conversation_id;
  std::string conversation_topic;
  std::string meeting_subject;
  std::string meeting_id;
  std::vector<std::string> attachments;
  std::string organizer;
  std::string required_attendees;
  std::string optional_attendees;
  std::vector<Recipient> recipients;
  std::string location;
  int meeting_status = -1;
  int response_status = -1;
  std::string last_modification;

  MeetingProps();
  explicit MeetingProps(const Clock& clock);

  Json to_json() const;
  static MeetingProps from_json(const Json& j);
  bool operator==(const MeetingProps&) const = default;
};

struct BrowserProps {
  std::string url;
  std::string domain;
  std::string page_title;
  std::string display_name;

  Json to_json() const;
  static BrowserProps from_json(const Json& j);
  bool operator==(const BrowserProps&) const = default;
};

struct GenericWindowProps {
  std::string window_title;
  std::string display_name;

  Json to_json() const;
  static GenericWindowProps from_json(const Json& j);
  bool operator==(const GenericWindowProps&) const = default;
};

// Base of the nine entry kinds: the base fields plus closing the entry. Each kind also derives
// from its property record, so every field is a public member of the entry under its own name.
class BaseEntry : public BaseProps {
 public:
  virtual ~BaseEntry() = default;

  // Closes the entry at the present second, or at closes_at when that is set: sets captured_at,
  // duration and second_duration. Throws std::invalid_argument when start_time is not an ISO 8601
  // time.
  void calculate_duration(const Clock& clock = system_clock());

  // The JSON form: property record fields, the eight base fields, then the kind's own fields.
  // A duration of zero is written as the integer 0.
  virtual Json to_json() const = 0;
  virtual std::unique_ptr<BaseEntry> clone() const = 0;

  // The moment the entry ends when it is not the moment it is closed: set by a tracker whose
  // sampling was cut off by time in which the program did not run, so that the entry ends where
  // its sampling did. Not a field: it has no JSON form and is never sent.
  std::optional<SysTime> closes_at;
  // Set by a tracker on a sample of something that is never recorded (an excluded site, a
  // private browsing window): the loop drops it, so it is never published, queued or logged. Not
  // a field either.
  bool excluded = false;

  bool operator==(const BaseEntry&) const = default;

 protected:
  BaseEntry(const Clock& clock, std::string_view preset_process_name);
  BaseEntry(const BaseEntry&) = default;
  BaseEntry& operator=(const BaseEntry&) = default;
  BaseEntry(BaseEntry&&) = default;
  BaseEntry& operator=(BaseEntry&&) = default;
};

// The saved rules, shared with the change rules of the document trackers.
// Document rule: not empty and not beginning with `unsaved_prefix` (case-sensitive).
bool is_saved_document(std::string_view doc_path, std::string_view unsaved_prefix);
// Presentation rule of PowerPoint.
bool is_saved_presentation(std::string_view doc_path);

// is_saved() exists only on the kinds that have a saved rule (Word, the PDF kinds, Excel,
// PowerPoint); it is a plain member of each, since trackers know their entry kind statically.

class WordEntry : public WordProps, public BaseEntry {
 public:
  long long original_len = 0;
  std::string original_text;

  WordEntry();
  explicit WordEntry(const Clock& clock);
  explicit WordEntry(const WordProps& props, const Clock& clock = system_clock());

  bool is_saved() const;  // document rule, prefix "Document"
  Json to_json() const override;
  static WordEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const WordEntry&) const = default;
};

// Shared base of the three PDF viewer kinds.
// Known in the system as _PdfEntry (reserved spelling in C++).
class PdfEntry : public PdfProps, public BaseEntry {
 public:
  bool is_saved() const;  // document rule, prefix "Document"
  Json to_json() const override;
  bool operator==(const PdfEntry&) const = default;

 protected:
  PdfEntry(const Clock& clock, std::string_view preset_process_name);
  PdfEntry(const PdfProps& props, const Clock& clock, std::string_view preset_process_name);
};

class AdobeEntry : public PdfEntry {
 public:
  AdobeEntry();
  explicit AdobeEntry(const Clock& clock);
  explicit AdobeEntry(const PdfProps& props, const Clock& clock = system_clock());

  static AdobeEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const AdobeEntry&) const = default;
};

class KofaxEntry : public PdfEntry {
 public:
  KofaxEntry();
  explicit KofaxEntry(const Clock& clock);
  explicit KofaxEntry(const PdfProps& props, const Clock& clock = system_clock());

  static KofaxEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const KofaxEntry&) const = default;
};

class FoxitEntry : public PdfEntry {
 public:
  FoxitEntry();
  explicit FoxitEntry(const Clock& clock);
  explicit FoxitEntry(const PdfProps& props, const Clock& clock = system_clock());

  static FoxitEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const FoxitEntry&) const = default;
};

class OutlookEntry : public EmailProps, public BaseEntry {
 public:
  OutlookEntry();
  explicit OutlookEntry(const Clock& clock);
  explicit OutlookEntry(const EmailProps& props, const Clock& clock = system_clock());

  Json to_json() const override;
  static OutlookEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const OutlookEntry&) const = default;
};

class ExcelEntry : public ExcelProps, public BaseEntry {
 public:
  ExcelEntry();
  explicit ExcelEntry(const Clock& clock);
  explicit ExcelEntry(const ExcelProps& props, const Clock& clock = system_clock());

  bool is_saved() const;  // document rule, prefix "Book"
  Json to_json() const override;
  static ExcelEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const ExcelEntry&) const = default;
};

class PowerpointEntry : public PowerpointProps, public BaseEntry {
 public:
  PowerpointEntry();
  explicit PowerpointEntry(const Clock& clock);
  explicit PowerpointEntry(const PowerpointProps& props, const Clock& clock = system_clock());

  bool is_saved() const;  // presentation rule
  Json to_json() const override;
  static PowerpointEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const PowerpointEntry&) const = default;
};

// process_name starts empty; the tracker sets the real executable name.
class BrowserEntry : public BrowserProps, public BaseEntry {
 public:
  BrowserEntry();
  explicit BrowserEntry(const Clock& clock);
  explicit BrowserEntry(const BrowserProps& props, const Clock& clock = system_clock());

  Json to_json() const override;
  static BrowserEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const BrowserEntry&) const = default;
};

// process_name starts empty; the tracker sets the real executable name.
class GenericWindowEntry : public GenericWindowProps, public BaseEntry {
 public:
  GenericWindowEntry();
  explicit GenericWindowEntry(const Clock& clock);
  explicit GenericWindowEntry(const GenericWindowProps& props, const Clock& clock = system_clock());

  Json to_json() const override;
  static GenericWindowEntry from_json(const Json& j);
  std::unique_ptr<BaseEntry> clone() const override;
  bool operator==(const GenericWindowEntry&) const = default;
};

using AnyEntry = std::variant<WordEntry, AdobeEntry, KofaxEntry, FoxitEntry, OutlookEntry,
                              ExcelEntry, PowerpointEntry, BrowserEntry, GenericWindowEntry>;
using AnyTrackerProps = std::variant<WordProps, PdfProps, EmailProps, ExcelProps, PowerpointProps,
                                     BrowserProps, GenericWindowProps>;

}  // namespace orvane
