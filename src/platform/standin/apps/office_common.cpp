#include "platform/standin/apps/office_common.h"

#include <algorithm>
#include <array>

#include "platform/standin/apps/document_app.h"
#include "utils/ascii_case.h"

namespace orvane::standin::office {
namespace {

// Office's built-in property names (the ones a document always has, with or without a value).
constexpr std::array<std::string_view, 30> kBuiltInNames = {
    "Title",
    "Subject",
    "Author",
    "Keywords",
    "Comments",
    "Template",
    "Last Author",
    "Revision Number",
    "Application Name",
    "Last Print Date",
    "Creation Date",
    "Last Save Time",
    "Total Editing Time",
    "Number of Pages",
    "Number of Words",
    "Number of Characters",
    "Security",
    "Category",
    "Format",
    "Manager",
    "Company",
    "Number of Bytes",
    "Number of Lines",
    "Number of Paragraphs",
    "Number of Slides",
    "Number of Notes",
    "Number of Hidden Slides",
    "Number of Multimedia Clips",
    "Hyperlink Base",
    "Content Type",
};

bool same_name(std::string_view a, std::string_view b) {
  return to_lower_ascii(a) == to_lower_ascii(b);
}

const Json& properties_of(const Json& doc) {
  static const Json none = Json::object();
  auto props = doc.find("properties");
  return props != doc.end() && props->is_object() ? *props : none;
}

// The state entry of a property by name (any case), or null.
const Json* property_entry(const Json& doc, std::string_view name) {
  for (const auto& [key, value] : properties_of(doc).items())
    if (same_name(key, name)) return &value;
  return nullptr;
}

bool is_property_node(const Json& entry) {
  return entry.is_object() && (entry.contains("value") || entry.contains("faults"));
}

class DocumentNodeObject : public ModelObject {
 public:
  DocumentNodeObject(std::string instance_id, std::string key, std::string doc_id)
      : ModelObject(std::move(instance_id)), key_(std::move(key)), doc_id_(std::move(doc_id)) {}

 protected:
  const Json& doc(const ModelContext& ctx) const {
    const Json* d = find_node(instance(ctx), key_.c_str(), doc_id_);
    if (!d) disconnected();
    return *d;
  }

  std::string key_;
  std::string doc_id_;
};

class DocumentProperty final : public DocumentNodeObject {
 public:
  DocumentProperty(std::string instance_id, std::string key, std::string doc_id, std::string name)
      : DocumentNodeObject(std::move(instance_id), std::move(key), std::move(doc_id)),
        name_(std::move(name)) {}

  std::string type_name() const override { return "DocumentProperty"; }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    const Json* d = inst ? find_node(*inst, key_.c_str(), doc_id_) : nullptr;
    const Json* entry = d ? property_entry(*d, name_) : nullptr;
    return entry && is_property_node(*entry) ? entry : d;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    if (member == "Name") return name_;
    if (member == "Value") {
      const Json* entry = property_entry(doc(ctx), name_);
      if (!entry) return {};
      if (is_property_node(*entry))
        return entry->contains("value") ? state_value((*entry)["value"]) : AutoValue();
      return state_value(*entry);
    }
    unknown_member(member);
  }

 private:
  std::string name_;
};

class DocumentProperties final : public DocumentNodeObject {
 public:
  using DocumentNodeObject::DocumentNodeObject;

  std::string type_name() const override { return "DocumentProperties"; }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? find_node(*inst, key_.c_str(), doc_id_) : nullptr;
  }
  std::string default_member() const override { return "Item"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const std::vector<std::string> names = all_names(doc(ctx));
    if (member == "Count") return static_cast<std::int64_t>(names.size());
    if (member == "Item") {
      AutoValue index = arg_or(args, 0);
      std::string name;
      if (index.kind() == AutoValue::Kind::text) {
        for (const auto& n : names)
          if (same_name(n, index.as_text())) name = n;
        if (name.empty()) bad_index(index);
      } else {
        name = names[position_of(index, names.size())];
      }
      return ctx.object(std::make_shared<DocumentProperty>(instance_id(), key_, doc_id_, name));
    }
    unknown_member(member);
  }

  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const auto& n : all_names(doc(ctx)))
      out.push_back(
          ctx.object(std::make_shared<DocumentProperty>(instance_id(), key_, doc_id_, n)));
    return out;
  }

 private:
  // The built-in names in their order, then any other name the state lists.
  static std::vector<std::string> all_names(const Json& d) {
    std::vector<std::string> names(kBuiltInNames.begin(), kBuiltInNames.end());
    for (const auto& [key, value] : properties_of(d).items()) {
      bool known = std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return same_name(n, key); });
      if (!known) names.push_back(key);
    }
    return names;
  }
};

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80           ? 1
         : (lead >> 5) == 0x6  ? 2
         : (lead >> 4) == 0xE  ? 3
         : (lead >> 3) == 0x1E ? 4
                               : 1;
}

}  // namespace

void disconnected() {
  throw AutomationError("The object invoked has disconnected from its clients.",
                        RPC_E_DISCONNECTED_CODE);
}

void bad_index(const AutoValue& index) {
  throw AutomationError("Invalid index. (" + index.describe() + ")", DISP_E_BADINDEX_CODE);
}

const Json& list_of(const Json& node, const char* key) {
  static const Json none = Json::array();
  if (!node.is_object()) return none;
  auto it = node.find(key);
  return it != node.end() && it->is_array() ? *it : none;
}

const Json* find_node(const Json& instance, const char* key, const std::string& id) {
  for (const auto& d : list_of(instance, key))
    if (d.is_object() && document_id_of(d) == id) return &d;
  return nullptr;
}

std::string last_segment(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::shared_ptr<ModelObject> make_document_properties(std::string instance_id, std::string key,
                                                      std::string doc_id) {
  return std::make_shared<DocumentProperties>(std::move(instance_id), std::move(key),
                                              std::move(doc_id));
}

std::size_t position_of(const AutoValue& index, std::size_t count) {
  if (index.kind() != AutoValue::Kind::integer && index.kind() != AutoValue::Kind::real)
    bad_index(index);
  std::int64_t i = 0;
  try {
    i = index.as_int();
  } catch (const AutomationError&) {
    bad_index(index);
  }
  if (i < 1 || i > static_cast<std::int64_t>(count)) bad_index(index);
  return static_cast<std::size_t>(i - 1);
}

std::int64_t utf16_length(std::string_view s) {
  std::int64_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string utf16_slice(std::string_view s, std::int64_t start, std::int64_t end) {
  if (start < 0) start = 0;
  std::size_t from = s.size();
  std::size_t to = s.size();
  std::int64_t unit = 0;
  for (std::size_t i = 0; i <= s.size();) {
    if (unit >= start && from == s.size() && i < s.size()) from = i;
    if (unit >= end || i == s.size()) {
      to = i;
      break;
    }
    std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
    unit += n == 4 ? 2 : 1;
    if (unit > end) {  // the pair straddles the end
      to = i;
      break;
    }
    i += n;
  }
  if (from >= to) return {};
  return std::string(s.substr(from, to - from));
}

}  // namespace orvane::standin::office
