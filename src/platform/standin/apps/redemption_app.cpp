#include "platform/standin/apps/redemption_app.h"

#include <utility>

#include "platform/standin/apps/office_common.h"
#include "platform/standin/apps/outlook_app.h"

namespace orvane::standin {
namespace {

constexpr std::int64_t kAppointmentClass = 26;
constexpr std::int32_t MAPI_E_NOT_FOUND_CODE = static_cast<std::int32_t>(0x8004010F);
constexpr std::int32_t MAPI_E_NOT_INITIALIZED_CODE = static_cast<std::int32_t>(0x80040605);

std::string profile_of(const ModelObject& o, const ModelContext& ctx) {
  return state_text(o.instance(ctx), "profile_name");
}

// The Outlook item behind a message, read afresh from Outlook's store at every call.
const Json& outlook_item(const std::shared_ptr<const Json>& outlook, const std::string& profile,
                         const std::string& entry_id) {
  const Json* inst = outlook ? outlook::instance_for_profile(*outlook, profile) : nullptr;
  const Json* item = inst ? outlook::item_by_entry_id(*inst, entry_id) : nullptr;
  if (!item)
    throw AutomationError("Error in IMAPISession::OpenEntry: MAPI_E_NOT_FOUND",
                          MAPI_E_NOT_FOUND_CODE);
  return *item;
}

// An object of one message: it holds the entry id and finds the item at every call.
class MessagePart : public ModelObject {
 public:
  MessagePart(std::string instance_id, std::string entry_id)
      : ModelObject(std::move(instance_id)), entry_id_(std::move(entry_id)) {}

 protected:
  // The item's state, valid while `holder` lives.
  const Json& item(const ModelContext& ctx, std::shared_ptr<const Json>& holder) const {
    holder = ctx.state_of(OUTLOOK_APP_PROG_ID);
    return outlook_item(holder, profile_of(*this, ctx), entry_id_);
  }
  std::string entry_id_;
};

// A sender or recipient node: {"name", "smtp_address", "email_address", "address", "type"}.
class AddressEntry final : public MessagePart {
 public:
  AddressEntry(std::string instance_id, std::string entry_id, std::string type,
               std::optional<std::size_t> index)
      : MessagePart(std::move(instance_id), std::move(entry_id)),
        type_(std::move(type)),
        index_(index) {}

  std::string type_name() const override { return type_; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    std::shared_ptr<const Json> holder;
    const Json& it = item(ctx, holder);
    const Json* node = nullptr;
    if (index_) {
      const Json& list = office::list_of(it, "recipients");
      if (*index_ >= list.size()) office::disconnected();
      node = &list[*index_];
    } else {
      auto s = it.find("sender");
      if (s == it.end() || !s->is_object()) office::disconnected();
      node = &*s;
    }
    if (member == "Name") return state_text(*node, "name");
    if (member == "SMTPAddress") return state_text(*node, "smtp_address");
    if (member == "EmailAddress") return state_text(*node, "email_address");
    if (member == "Address") return state_text(*node, "address");
    if (member == "Type" && index_) {
      const AutoValue type = outlook::member_value(*node, "type");
      return type.is_empty() ? AutoValue(std::int64_t{1}) : type;
    }
    unknown_member(member);
  }

 private:
  std::string type_;
  std::optional<std::size_t> index_;
};

class Recipients final : public office::PositionalCollection<MessagePart> {
 public:
  using PositionalCollection::PositionalCollection;
  std::string type_name() const override { return "RDORecipients"; }

 private:
  std::size_t count(const ModelContext& ctx) const override {
    std::shared_ptr<const Json> holder;
    return office::list_of(item(ctx, holder), "recipients").size();
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(std::make_shared<AddressEntry>(instance_id(), entry_id_, "RDORecipient", i));
  }
};

class Message final : public MessagePart {
 public:
  Message(std::string instance_id, std::string entry_id, bool appointment)
      : MessagePart(std::move(instance_id), std::move(entry_id)), appointment_(appointment) {}

  std::string type_name() const override { return appointment_ ? "RDOAppointmentItem" : "RDOMail"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    std::shared_ptr<const Json> holder;
    const Json& it = item(ctx, holder);
    if (member == "EntryID") return entry_id_;
    if (member == "Subject") return state_text(it, "subject");
    if (member == "Body") return state_text(it, "body");
    if (member == "Sender") {
      auto s = it.find("sender");
      if (s == it.end() || !s->is_object()) return {};
      return ctx.object(std::make_shared<AddressEntry>(instance_id(), entry_id_, "RDOAddressEntry",
                                                       std::nullopt));
    }
    if (member == "Recipients")
      return ctx.object(std::make_shared<Recipients>(instance_id(), entry_id_));
    if (appointment_) {
      if (member == "Organizer") return state_text(it, "organizer");
      if (member == "RequiredAttendees") return state_text(it, "required_attendees");
      if (member == "OptionalAttendees") return state_text(it, "optional_attendees");
    }
    unknown_member(member);
  }

 private:
  bool appointment_;
};

class Session final : public ModelObject {
 public:
  using ModelObject::ModelObject;
  std::string type_name() const override { return "RDOSession"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const std::string profile = profile_of(*this, ctx);
    if (member == "LoggedOn") return !profile.empty();
    if (member == "ProfileName") return profile;
    if (member == "MAPIOBJECT") return {};
    if (member == "GetMessageFromID") {
      if (profile.empty())
        throw AutomationError("The session is not logged on (MAPI_E_NOT_INITIALIZED)",
                              MAPI_E_NOT_INITIALIZED_CODE);
      const AutoValue id = arg_or(args, 0);
      if (id.kind() != AutoValue::Kind::text) office::bad_index(id);
      const auto outlook = ctx.state_of(OUTLOOK_APP_PROG_ID);
      const Json& it = outlook_item(outlook, profile, id.as_text());
      const AutoValue cls = outlook::member_value(it, "class");
      const bool appointment =
          cls.kind() == AutoValue::Kind::integer && cls.as_int() == kAppointmentClass;
      return ctx.object(std::make_shared<Message>(instance_id(), id.as_text(), appointment));
    }
    unknown_member(member);
  }

  // Assigning Outlook's MAPIOBJECT logs the session on to the profile Outlook uses.
  void put(ModelContext& ctx, const std::string& member, const AutoValue& value) override {
    if (member != "MAPIOBJECT") read_only(member);
    if (!value.is_object())
      throw AutomationError("MAPIOBJECT must be an IMAPISession object", DISP_E_EXCEPTION_CODE);
    office::set_instance_member(ctx, *this, "profile_name", value.get("ProfileName").as_text());
  }
};

class RedemptionAppModel final : public AppModel {
 public:
  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return std::make_shared<Session>(instance_id);
  }
  Json new_instance(const std::string& id) const override { return Json{{"id", id}}; }
};

}  // namespace

std::shared_ptr<const AppModel> make_redemption_app_model() {
  return std::make_shared<RedemptionAppModel>();
}

}  // namespace orvane::standin
