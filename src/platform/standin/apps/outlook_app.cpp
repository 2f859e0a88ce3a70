#include "platform/standin/apps/outlook_app.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/standin/apps/office_common.h"
#include "utils/trim.h"

namespace orvane::standin {
namespace outlook {

constexpr const char* kFolders = "folders";
constexpr const char* kItems = "items";
constexpr std::int64_t kMailClass = 43;
constexpr std::int64_t kAppointmentClass = 26;
// What Outlook answers for a default folder the store does not have.
constexpr const char* kNotFound = "The attempted operation failed.  An object could not be found.";

std::string item_id_of(const Json& item) {
  return office::node_id_of(item, "entry_id");
}

std::int64_t item_class(const Json& item) {
  auto c = item.find("class");
  return c != item.end() && c->is_number_integer() ? c->get<std::int64_t>() : kMailClass;
}

const Json* instance_for_profile(const Json& state, const std::string& profile) {
  const Json& instances = office::list_of(state, "instances");
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Json& inst = instances[i];
    if (!inst.is_object() || !instance_running(inst)) continue;
    if (office::text_or(inst, "profile", instance_id_of(inst, i)) == profile) return &inst;
  }
  return nullptr;
}

const Json* item_by_entry_id(const Json& instance, const std::string& entry_id) {
  if (entry_id.empty()) return nullptr;
  for (const Json& folder : office::list_of(instance, kFolders))
    for (const Json& item : office::list_of(folder, kItems))
      if (item.is_object() && state_text(item, "entry_id") == entry_id) return &item;
  return nullptr;
}

AutoValue member_value(const Json& node, const char* key) {
  auto it = node.find(key);
  return it == node.end() ? AutoValue() : state_value(*it);
}

namespace {

const Json* find_item(const Json& instance, const std::string& id) {
  for (const Json& folder : office::list_of(instance, kFolders))
    for (const Json& item : office::list_of(folder, kItems))
      if (item.is_object() && item_id_of(item) == id) return &item;
  return nullptr;
}

const Json* find_folder(const Json& instance, const std::string& id) {
  for (const Json& folder : office::list_of(instance, kFolders))
    if (folder.is_object() && state_text(folder, "id") == id) return &folder;
  return nullptr;
}

// The folder that holds the item, or null.
const Json* folder_of_item(const Json& instance, const std::string& id) {
  for (const Json& folder : office::list_of(instance, kFolders))
    for (const Json& item : office::list_of(folder, kItems))
      if (item.is_object() && item_id_of(item) == id) return &folder;
  return nullptr;
}

const Json* active_window(const Json& instance) {
  auto w = instance.find("active_window");
  return w != instance.end() && w->is_object() ? &*w : nullptr;
}

// ---- the restriction filter ---------------------------------------------------------------

enum class Op { ge, le, gt, lt, eq, ne };

struct Condition {
  std::string member;
  Op op;
  std::chrono::local_seconds value;
};

[[noreturn]] void bad_condition(const std::string& text) {
  throw AutomationError("Cannot parse condition. Error at \"" + text + "\".",
                        DISP_E_EXCEPTION_CODE);
}

// "dd Mon yyyy hh:mm AM": two-digit day, English month, four-digit year, hour 01 to 12.
std::optional<std::chrono::local_seconds> parse_filter_time(const std::string& t) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  if (t.size() != 20 || t[2] != ' ' || t[6] != ' ' || t[11] != ' ' || t[14] != ':' || t[17] != ' ')
    return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const int d = number(0, 2), y = number(7, 4), h = number(12, 2), mi = number(15, 2);
  std::string mon;
  for (std::size_t i = 3; i < 6; ++i)
    mon += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
  const auto m = std::find(kMonths.begin(), kMonths.end(), mon);
  const std::string half = t.substr(18);
  if (d < 0 || y < 0 || h < 1 || h > 12 || mi < 0 || mi > 59 || m == kMonths.end() ||
      (half != "AM" && half != "PM"))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m - kMonths.begin() + 1)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const int hour24 = h % 12 + (half == "PM" ? 12 : 0);
  return local_days(ymd) + hours(hour24) + minutes(mi);
}

std::vector<Condition> parse_filter(const std::string& filter) {
  // Split on AND, in any letter case, between blanks.
  std::vector<std::string> clauses;
  std::string upper = filter;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t from = 0;
  for (std::size_t at; (at = upper.find(" AND ", from)) != std::string::npos; from = at + 5)
    clauses.push_back(filter.substr(from, at - from));
  clauses.push_back(filter.substr(from));

  std::vector<Condition> out;
  for (const std::string& raw : clauses) {
    const std::string clause(trim(raw, " "));
    const auto close = clause.find(']');
    if (clause.empty() || clause.front() != '[' || close == std::string::npos)
      bad_condition(clause);
    Condition c{clause.substr(1, close - 1), Op::eq, {}};
    std::string rest(trim(std::string_view(clause).substr(close + 1), " "));
    static constexpr std::pair<const char*, Op> kOps[] = {{">=", Op::ge}, {"<=", Op::le},
                                                          {"<>", Op::ne}, {">", Op::gt},
                                                          {"<", Op::lt},  {"=", Op::eq}};
    bool found = false;
    for (const auto& [text, op] : kOps) {
      if (rest.rfind(text, 0) == 0) {
        c.op = op;
        rest = trim(std::string_view(rest).substr(std::string_view(text).size()), " ");
        found = true;
        break;
      }
    }
    if (!found || rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'')
      bad_condition(clause);
    const auto value = parse_filter_time(rest.substr(1, rest.size() - 2));
    if (!value) bad_condition(clause);
    c.value = *value;
    out.push_back(std::move(c));
  }
  return out;
}

// Item members as Outlook names them, by the state key that holds them.
struct MemberKey {
  const char* member;
  const char* key;
};
constexpr MemberKey kCommonMembers[] = {
    {"EntryID", "entry_id"},
    {"Subject", "subject"},
    {"ConversationID", "conversation_id"},
    {"ConversationTopic", "conversation_topic"},
    {"LastModificationTime", "last_modification_time"},
};
constexpr MemberKey kMailMembers[] = {{"SentOn", "sent_on"}};
constexpr MemberKey kAppointmentMembers[] = {
    {"Start", "start"},
    {"End", "end"},
    {"Duration", "duration"},
    {"Location", "location"},
    {"IsRecurring", "is_recurring"},
    {"MeetingStatus", "meeting_status"},
    {"ResponseStatus", "response_status"},
};

bool listed_missing(const Json& item, const std::string& member) {
  for (const Json& m : office::list_of(item, "missing"))
    if (m.is_string() && m.get<std::string>() == member) return true;
  return false;
}

// The state key of a member the item has, or null.
const char* key_of(const Json& item, const std::string& member) {
  if (listed_missing(item, member)) return nullptr;
  for (const auto& m : kCommonMembers)
    if (member == m.member) return m.key;
  if (item_class(item) == kAppointmentClass) {
    for (const auto& m : kAppointmentMembers)
      if (member == m.member) return m.key;
  } else {
    for (const auto& m : kMailMembers)
      if (member == m.member) return m.key;
  }
  return nullptr;
}

bool matches(const Json& item, const Condition& c) {
  const char* key = key_of(item, c.member);
  if (!key) return false;
  const AutoValue v = member_value(item, key);
  if (v.kind() != AutoValue::Kind::date_time) return false;
  const auto wall = std::chrono::floor<std::chrono::seconds>(v.as_date_time().wall);
  switch (c.op) {
    case Op::ge:
      return wall >= c.value;
    case Op::le:
      return wall <= c.value;
    case Op::gt:
      return wall > c.value;
    case Op::lt:
      return wall < c.value;
    case Op::eq:
      return wall == c.value;
    case Op::ne:
      return wall != c.value;
  }
  return false;
}

// ---- objects ----------------------------------------------------------------------------------

AutoValue item_object(ModelContext& ctx, const std::string& instance_id, const Json& item);

// An object of one item: it holds the item's id and finds the item at every call.
class ItemPart : public ModelObject {
 public:
  ItemPart(std::string instance_id, std::string item_id)
      : ModelObject(std::move(instance_id)), item_id_(std::move(item_id)) {}

 protected:
  // The item's node; throws `disconnected` once it is gone.
  const Json& item(const ModelContext& ctx) const {
    const Json* found = find_item(instance(ctx), item_id_);
    if (!found) office::disconnected();
    return *found;
  }
  std::string item_id_;
};

class Attachment final : public ItemPart {
 public:
  Attachment(std::string instance_id, std::string item_id, std::size_t index)
      : ItemPart(std::move(instance_id), std::move(item_id)), index_(index) {}
  std::string type_name() const override { return "Attachment"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& names = office::list_of(item(ctx), "attachments");
    if (index_ >= names.size()) office::disconnected();
    if (member == "FileName" || member == "DisplayName") return state_value(names[index_]);
    if (member == "Index") return static_cast<std::int64_t>(index_ + 1);
    unknown_member(member);
  }

 private:
  std::size_t index_;
};

class Attachments final : public office::PositionalCollection<ItemPart> {
 public:
  using PositionalCollection::PositionalCollection;
  std::string type_name() const override { return "Attachments"; }

 private:
  std::size_t count(const ModelContext& ctx) const override {
    return office::list_of(item(ctx), "attachments").size();
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(std::make_shared<Attachment>(instance_id(), item_id_, i));
  }
};

class Folder;

// A mail item, an appointment or a meeting response: which members it has follows its class.
class Item final : public ItemPart {
 public:
  using ItemPart::ItemPart;

  std::string type_name() const override { return "Item"; }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? find_item(*inst, item_id_) : nullptr;
  }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override;
};

// A list of items (a folder's, a selection): Count, Item(position) and enumeration.
class ItemList : public ModelObject {
 public:
  using ModelObject::ModelObject;

  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const auto items = selected(ctx);
    if (member == "Count") return static_cast<std::int64_t>(items.size());
    if (member == "Item")
      return item_object(ctx, instance_id(),
                         *items[office::position_of(arg_or(args, 0), items.size())]);
    unknown_member(member);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const Json* item : selected(ctx)) out.push_back(item_object(ctx, instance_id(), *item));
    return out;
  }

 protected:
  // The items of the list, in order.
  virtual std::vector<const Json*> selected(const ModelContext& ctx) const = 0;
};

// A folder's items, narrowed by the conditions of every Restrict applied so far.
class Items final : public ItemList {
 public:
  Items(std::string instance_id, std::string folder_id, std::vector<Condition> conditions = {})
      : ItemList(std::move(instance_id)),
        folder_id_(std::move(folder_id)),
        conditions_(std::move(conditions)) {}

  std::string type_name() const override { return "Items"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    if (member == "Restrict") {
      const AutoValue filter = arg_or(args, 0);
      if (filter.kind() != AutoValue::Kind::text) bad_condition(filter.describe());
      std::vector<Condition> narrowed = conditions_;
      for (Condition& c : parse_filter(filter.as_text())) narrowed.push_back(std::move(c));
      return ctx.object(std::make_shared<Items>(instance_id(), folder_id_, std::move(narrowed)));
    }
    return ItemList::get(ctx, member, args);
  }

 private:
  std::vector<const Json*> selected(const ModelContext& ctx) const override {
    const Json* folder = find_folder(instance(ctx), folder_id_);
    if (!folder) office::disconnected();
    std::vector<const Json*> out;
    for (const Json& item : office::list_of(*folder, kItems)) {
      if (!item.is_object()) continue;
      if (std::all_of(conditions_.begin(), conditions_.end(),
                      [&](const Condition& c) { return matches(item, c); }))
        out.push_back(&item);
    }
    return out;
  }
  std::string folder_id_;
  std::vector<Condition> conditions_;
};

class Folder final : public ModelObject {
 public:
  Folder(std::string instance_id, std::string folder_id)
      : ModelObject(std::move(instance_id)), folder_id_(std::move(folder_id)) {}
  std::string type_name() const override { return "Folder"; }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? find_folder(*inst, folder_id_) : nullptr;
  }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json* folder = find_folder(instance(ctx), folder_id_);
    if (!folder) office::disconnected();
    if (member == "Name") return state_text(*folder, "name");
    if (member == "Items") return ctx.object(std::make_shared<Items>(instance_id(), folder_id_));
    if (member == "DefaultItemType") return member_value(*folder, "default");
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }

 private:
  std::string folder_id_;
};

AutoValue Item::get(ModelContext& ctx, const std::string& member, const std::vector<AutoValue>&) {
  const Json& inst = instance(ctx);
  const Json& it = item(ctx);
  if (member == "Class" && !listed_missing(it, member)) return item_class(it);
  if (member == "Parent" && !listed_missing(it, member)) {
    const Json* folder = folder_of_item(inst, item_id_);
    return ctx.object(std::make_shared<Folder>(instance_id(), state_text(*folder, "id")));
  }
  if (member == "Attachments" && !listed_missing(it, member))
    return ctx.object(std::make_shared<Attachments>(instance_id(), item_id_));
  if (member == "Application") return ctx.application(instance_id());
  if (const char* key = key_of(it, member)) {
    const AutoValue v = member_value(it, key);
    // Outlook's text members read as empty text, never as nothing.
    if (v.is_empty() && member != "Start" && member != "End" && member != "SentOn" &&
        member != "LastModificationTime" && member != "Duration" && member != "IsRecurring" &&
        member != "MeetingStatus" && member != "ResponseStatus")
      return std::string();
    return v;
  }
  unknown_member(member);
}

AutoValue item_object(ModelContext& ctx, const std::string& instance_id, const Json& item) {
  return ctx.object(std::make_shared<Item>(instance_id, item_id_of(item)));
}

// The main window's selected items.
class Selection final : public ItemList {
 public:
  using ItemList::ItemList;
  std::string type_name() const override { return "Selection"; }

 private:
  std::vector<const Json*> selected(const ModelContext& ctx) const override {
    const Json& inst = instance(ctx);
    std::vector<const Json*> out;
    if (const Json* w = active_window(inst))
      for (const Json& id : office::list_of(*w, "selection"))
        if (const Json* item = id.is_string() ? find_item(inst, id.get<std::string>()) : nullptr)
          out.push_back(item);
    return out;
  }
};

// The active window: an inspector (35), the explorer (34) or a window of another class.
class Window final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override {
    return window_class_ == 35 ? "Inspector" : window_class_ == 34 ? "Explorer" : "Window";
  }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? active_window(*inst) : nullptr;
  }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& inst = instance(ctx);
    const Json* w = active_window(inst);
    if (!w) office::disconnected();
    const auto item_named = [&](const char* key) -> AutoValue {
      const std::string id = state_text(*w, key);
      const Json* item = id.empty() ? nullptr : find_item(inst, id);
      return item ? item_object(ctx, instance_id(), *item) : AutoValue();
    };
    if (member == "Class") return member_value(*w, "class");
    if (member == "Application") return ctx.application(instance_id());
    const std::int64_t cls = member_value(*w, "class").as_int();
    if (cls == 35 && member == "CurrentItem") return item_named("item");
    if (cls == 34 && member == "ActiveInlineResponse") return item_named("inline_response");
    if (cls == 34 && member == "Selection")
      return ctx.object(std::make_shared<Selection>(instance_id()));
    unknown_member(member);
  }

  std::int64_t window_class_ = 0;
};

// What MAPIOBJECT hands out: the logged-on session, which the mail library attaches to.
class MapiSession final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override { return "MAPISession"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& inst = instance(ctx);
    if (member == "ProfileName") return office::text_or(inst, "profile", instance_id());
    unknown_member(member);
  }
};

class Namespace final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override { return "NameSpace"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& inst = instance(ctx);
    if (member == "GetDefaultFolder") {
      const AutoValue which = arg_or(args, 0);
      if (which.kind() != AutoValue::Kind::integer) office::bad_index(which);
      for (const Json& folder : office::list_of(inst, kFolders)) {
        auto d = folder.find("default");
        if (d != folder.end() && d->is_number_integer() && d->get<std::int64_t>() == which.as_int())
          return ctx.object(std::make_shared<Folder>(instance_id(), state_text(folder, "id")));
      }
      throw AutomationError(kNotFound, DISP_E_EXCEPTION_CODE);
    }
    if (member == "MAPIOBJECT") return ctx.object(std::make_shared<MapiSession>(instance_id()));
    if (member == "CurrentProfileName") return office::text_or(inst, "profile", instance_id());
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }
};

// Outlook's Application has no Visible.
const office::ApplicationTraits kApplication{.product_name = "Outlook"};

class Application final : public office::ApplicationObject {
 public:
  explicit Application(std::string instance_id)
      : ApplicationObject(std::move(instance_id), kApplication) {}

 private:
  AutoValue own_member(ModelContext& ctx, const Json& inst, const std::string& member,
                       const std::vector<AutoValue>& args) override {
    if (member == "ActiveWindow") {
      const Json* w = active_window(inst);
      if (!w) return {};
      auto window = std::make_shared<Window>(instance_id());
      const AutoValue cls = member_value(*w, "class");
      window->window_class_ = cls.kind() == AutoValue::Kind::integer ? cls.as_int() : 0;
      return ctx.object(window);
    }
    if (member == "GetNamespace" || member == "Session") {
      const AutoValue type = arg_or(args, 0, "MAPI");
      if (type.kind() != AutoValue::Kind::text || type.as_text() != "MAPI")
        throw AutomationError("The operation failed.", DISP_E_EXCEPTION_CODE);
      return ctx.object(std::make_shared<Namespace>(instance_id()));
    }
    unknown_member(member);
  }
};

class OutlookAppModel final : public AppModel {
 public:
  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return std::make_shared<Application>(instance_id);
  }
  Json new_instance(const std::string& id) const override {
    return Json{{"id", id}, {"folders", Json::array()}};
  }
};

}  // namespace
}  // namespace outlook

std::shared_ptr<const AppModel> make_outlook_app_model() {
  return std::make_shared<outlook::OutlookAppModel>();
}

}  // namespace orvane::standin
