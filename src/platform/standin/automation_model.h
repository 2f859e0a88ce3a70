#pragma once

// The pieces a stand-in application is built from. A stand-in application is a small model of the
// application's object model: C++ classes that answer member accesses from the application's state
// file in the session (<session>/com/<ProgID>.json), as it is at every call (parsed once per
// version of the file, automation_state_cache.h).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "utils/json_text.h"

namespace orvane::standin {

// HRESULTs the stand-in applications and runtime answer with.
inline constexpr std::int32_t E_FAIL_CODE = static_cast<std::int32_t>(0x80004005);
inline constexpr std::int32_t DISP_E_EXCEPTION_CODE = static_cast<std::int32_t>(0x80020009);
inline constexpr std::int32_t DISP_E_UNKNOWNNAME_CODE = static_cast<std::int32_t>(0x80020006);
inline constexpr std::int32_t DISP_E_BADINDEX_CODE = static_cast<std::int32_t>(0x8002000B);
inline constexpr std::int32_t DISP_E_BADPARAMCOUNT_CODE = static_cast<std::int32_t>(0x8002000E);
inline constexpr std::int32_t MK_E_UNAVAILABLE_CODE = static_cast<std::int32_t>(0x800401E3);
inline constexpr std::int32_t CO_E_CLASSSTRING_CODE = static_cast<std::int32_t>(0x800401F3);
inline constexpr std::int32_t CO_E_NOTINITIALIZED_CODE = static_cast<std::int32_t>(0x800401F0);
inline constexpr std::int32_t RPC_E_DISCONNECTED_CODE = static_cast<std::int32_t>(0x80010108);
inline constexpr std::int32_t RPC_E_WRONG_THREAD_CODE = static_cast<std::int32_t>(0x8001010E);
inline constexpr std::int32_t RPC_S_SERVER_UNAVAILABLE_CODE = static_cast<std::int32_t>(0x800706BA);

class ModelObject;
struct ComSessionCore;

// What a model sees during one call: the ProgID's state as read for this call (shared with other
// calls that read the same version of the file).
class ModelContext {
 public:
  ModelContext(std::shared_ptr<const ComSessionCore> core, std::string prog_id,
               std::shared_ptr<const Json> state);

  const std::string& prog_id() const { return prog_id_; }
  const Json& state() const { return *state_; }
  // The running instance with this id, or null.
  const Json* find_instance(const std::string& id) const;
  // A handle to a model object, to hand back as a member's value.
  AutoValue object(std::shared_ptr<ModelObject> obj) const;
  // The Application object of one of this application's instances, as the model builds it: what
  // "Application" answers on the model's objects.
  AutoValue application(const std::string& instance_id) const;
  // Changes the state file (a put, a started instance); state() shows the change afterwards.
  void update_state(const std::function<void(Json&)>& change);
  // Another application's state as its file holds it now (a library that reads an application's
  // store); null when that ProgID has no file.
  std::shared_ptr<const Json> state_of(const std::string& prog_id) const;

 private:
  std::shared_ptr<const ComSessionCore> core_;
  std::string prog_id_;
  std::shared_ptr<const Json> state_;
};

// One object of a stand-in application. It keeps identifiers (its instance, its document), never
// state, so that it sees the state as it is at each call and fails like a real object once what it
// stands for is gone. Access by member name; `get` with arguments is a parameterised property,
// and, as with late binding, a member can be read or called alike unless the model says otherwise.
class ModelObject {
 public:
  explicit ModelObject(std::string instance_id) : instance_id_(std::move(instance_id)) {}
  virtual ~ModelObject() = default;

  // "Application", "Document", ...: names the object in fault keys ("Document.FullName").
  virtual std::string type_name() const = 0;
  // The object's own node in the state, whose "faults" apply to it first; null when it has none.
  virtual const Json* state_node(const ModelContext&) const { return nullptr; }

  virtual AutoValue get(ModelContext& ctx, const std::string& member,
                        const std::vector<AutoValue>& args);
  virtual AutoValue call(ModelContext& ctx, const std::string& member,
                         const std::vector<AutoValue>& args) {
    return get(ctx, member, args);
  }
  virtual void put(ModelContext& ctx, const std::string& member, const AutoValue& value);
  // Name of the default member; empty when the object has none.
  virtual std::string default_member() const { return {}; }
  virtual std::vector<AutoValue> enumerate(ModelContext& ctx);

  const std::string& instance_id() const { return instance_id_; }
  // The running instance's state; throws "The RPC server is unavailable." once it is gone.
  const Json& instance(const ModelContext& ctx) const;

 protected:
  [[noreturn]] void unknown_member(const std::string& member) const;
  [[noreturn]] void read_only(const std::string& member) const;

 private:
  std::string instance_id_;
};

// One running-object-table entry that an instance registers (an open document).
struct RotRegistration {
  std::string id;            // the registered object's id within its instance (a document id)
  std::string display_name;  // the moniker's display name (a path or URL)
  std::shared_ptr<ModelObject> object;
};

// The model of one application: its Application object and what its instances register.
class AppModel {
 public:
  virtual ~AppModel() = default;
  virtual std::shared_ptr<ModelObject> application(const std::string& instance_id) const = 0;
  // The entries one running instance has in the running object table, in order.
  virtual std::vector<RotRegistration> running_objects(const ModelContext&,
                                                       const std::string& /*instance_id*/) const {
    return {};
  }
  // The state of an instance that creating an object from the ProgID starts.
  virtual Json new_instance(const std::string& id) const {
    return Json{{"id", id}, {"visible", false}};
  }
};

struct AppModelEntry {
  std::string name;                   // the state file's "model" value
  std::vector<std::string> prog_ids;  // ProgIDs whose state file may leave "model" out
  std::shared_ptr<const AppModel> model;
};

// Every stand-in application model (src/platform/standin/apps/app_models.cpp).
const std::vector<AppModelEntry>& app_models();

// --- state helpers for models ------------------------------------------------------------------

// The instance's id: its "id", or its 1-based position in "instances" as text.
std::string instance_id_of(const Json& instance, std::size_t index);
// A running instance: "running" absent or true.
bool instance_running(const Json& instance);

// The text member `key` of a state node; empty when it is missing or not text.
std::string state_text(const Json& node, const char* key);

// A state value as an automation value: null, bool, number, text, {"$datetime": "ISO text"},
// {"$currency": "12.34"}, {"$decimal": "-0.125"} or {"$error": SCODE}.
AutoValue state_value(const Json& v);
// The state form of a value (objects cannot be stored).
Json state_json(const AutoValue& v);

// Positional argument i, or `fallback` when it is missing or empty.
AutoValue arg_or(const std::vector<AutoValue>& args, std::size_t i, AutoValue fallback = {});

// Text as Unicode code points and back (positions in the models are code points).
std::u32string utf8_to_u32(const std::string& text);
std::string u32_to_utf8(const std::u32string& text);

}  // namespace orvane::standin
