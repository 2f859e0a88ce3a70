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
    return entry && is_value_node(*entry) ? entry : d;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    if (member == "Name") return name_;
    if (member == "Value") {
      const Json* entry = property_entry(doc(ctx), name_);
      return entry ? entry_value(*entry) : AutoValue();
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

std::string node_id_of(const Json& node, const char* fallback_key) {
  std::string id = state_text(node, "id");
  return id.empty() ? state_text(node, fallback_key) : id;
}

const Json* find_node(const Json& instance, const char* key, const std::string& id,
                      const char* fallback_key) {
  for (const auto& d : list_of(instance, key))
    if (d.is_object() && node_id_of(d, fallback_key) == id) return &d;
  return nullptr;
}

const Json& existing_node(const Json& instance, const char* key, const std::string& id) {
  const Json* d = find_node(instance, key, id);
  if (!d) disconnected();
  return *d;
}

std::string last_segment(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string document_name(const Json& doc) {
  return text_or(doc, "name", last_segment(state_text(doc, "full_name")));
}

std::string text_or(const Json& node, const char* key, std::string fallback) {
  std::string text = state_text(node, key);
  return text.empty() ? fallback : text;
}

AutoValue visible_of(const Json& instance, AutoValue fallback) {
  return instance.contains("visible") ? state_value(instance["visible"]) : fallback;
}

bool is_value_node(const Json& entry) {
  return entry.is_object() && (entry.contains("value") || entry.contains("faults"));
}

AutoValue entry_value(const Json& entry) {
  if (is_value_node(entry))
    return entry.contains("value") ? state_value(entry["value"]) : AutoValue();
  return state_value(entry);
}

void set_instance_member(ModelContext& ctx, const ModelObject& obj, const char* key, Json value) {
  const std::string id = obj.instance_id();
  obj.instance(ctx);
  ctx.update_state([&](Json& s) {
    auto& instances = s["instances"];
    for (std::size_t i = 0; i < instances.size(); ++i)
      if (instance_id_of(instances[i], i) == id) instances[i][key] = value;
  });
}

bool in_protected_view(const Json& doc) {
  auto p = doc.find("protected_view");
  return p != doc.end() && p->is_boolean() && p->get<bool>();
}

std::vector<const Json*> documents_where(const Json& instance, const char* key,
                                         bool protected_view) {
  std::vector<const Json*> out;
  for (const auto& d : list_of(instance, key))
    if (d.is_object() && in_protected_view(d) == protected_view) out.push_back(&d);
  return out;
}

const Json* active_document(const Json& instance, const char* active_key, const char* key) {
  auto active = instance.find(active_key);
  if (active == instance.end()) {
    const auto open = documents_where(instance, key, false);
    return open.empty() ? nullptr : open.front();
  }
  if (!active->is_string()) return nullptr;
  const Json* d = find_node(instance, key, active->get<std::string>());
  return d && !in_protected_view(*d) ? d : nullptr;
}

const Json* named_or_first(const Json& instance, const char* active_key, const char* key,
                           const char* fallback_key) {
  const Json& nodes = list_of(instance, key);
  auto active = instance.find(active_key);
  if (active == instance.end()) return nodes.empty() || !nodes[0].is_object() ? nullptr : &nodes[0];
  if (!active->is_string()) return nullptr;
  return find_node(instance, key, active->get<std::string>(), fallback_key);
}

const Json* active_protected_view_document(const Json& instance, const char* key) {
  const std::string id = state_text(instance, "active_protected_view_window");
  const Json* d = id.empty() ? nullptr : find_node(instance, key, id);
  return d && in_protected_view(*d) ? d : nullptr;
}

std::vector<RotRegistration> running_documents(
    const ModelContext& ctx, const std::string& instance_id, const char* key,
    const std::function<std::shared_ptr<ModelObject>(const std::string& doc_id)>& make) {
  std::vector<RotRegistration> out;
  const Json* inst = ctx.find_instance(instance_id);
  if (!inst) return out;
  for (const auto& d : list_of(*inst, key)) {
    if (!d.is_object()) continue;
    if (auto rot = d.find("rot"); rot != d.end() && rot->is_boolean() && !rot->get<bool>())
      continue;
    const std::string id = document_id_of(d);
    out.push_back({id, text_or(d, "rot_name", state_text(d, "full_name")), make(id)});
  }
  return out;
}

const Json* DocumentNodeObject::state_node(const ModelContext& ctx) const {
  const Json* inst = ctx.find_instance(instance_id());
  return inst ? find_node(*inst, key_.c_str(), doc_id_) : nullptr;
}

const Json* DocumentPartObject::state_node(const ModelContext& ctx) const {
  const Json* d = DocumentNodeObject::state_node(ctx);
  if (!d) return nullptr;
  const Json& parts = list_of(*d, list_key_);
  if (index_ < parts.size() && (parts[index_].is_object() || !document_faults_))
    return &parts[index_];
  return document_faults_ ? d : nullptr;
}

const Json& DocumentPartObject::part(const ModelContext& ctx) const {
  const Json& parts = list_of(doc(ctx), list_key_);
  if (index_ >= parts.size()) disconnected();
  return parts[index_];
}

AutoValue ApplicationObject::get(ModelContext& ctx, const std::string& member,
                                 const std::vector<AutoValue>& args) {
  const Json& inst = instance(ctx);
  if (member == "Visible" && traits_.visible) return visible_of(inst, *traits_.visible);
  if (member == "Name") return text_or(inst, "name", traits_.product_name);
  if (member == "Application" || member == "Parent") return ctx.application(instance_id());
  return own_member(ctx, inst, member, args);
}

void ApplicationObject::put(ModelContext& ctx, const std::string& member, const AutoValue& value) {
  if (member != "Visible" || !traits_.visible_writable) read_only(member);
  set_instance_member(ctx, *this, "visible", state_json(value));
}

AutoValue OfficeDocument::get(ModelContext& ctx, const std::string& member,
                              const std::vector<AutoValue>& args) {
  const Json& d = doc(ctx);
  if (member == "FullName") return state_text(d, "full_name");
  if (member == "Name") return document_name(d);
  if (member == properties_member_)
    return collection_or_item(ctx, make_document_properties(instance_id(), key_, doc_id_), args);
  if (member == "Application") return ctx.application(instance_id());
  return own_member(ctx, d, member, args);
}

std::shared_ptr<ModelObject> make_document_properties(std::string instance_id, std::string key,
                                                      std::string doc_id) {
  return std::make_shared<DocumentProperties>(std::move(instance_id), std::move(key),
                                              std::move(doc_id));
}

AutoValue collection_or_item(ModelContext& ctx, std::shared_ptr<ModelObject> collection,
                             const std::vector<AutoValue>& args) {
  AutoValue object = ctx.object(std::move(collection));
  if (const AutoValue* index = index_argument(args)) return object.item({*index});
  return object;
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
