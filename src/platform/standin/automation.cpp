#include "platform/standin/automation.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/standin/automation_model.h"
#include "platform/standin/automation_state_cache.h"
#include "platform/standin/session.h"

namespace orvane::standin {

struct ComSessionCore {
  ComSessionCore(std::filesystem::path dir_, Clock* clock_) : dir(std::move(dir_)), clock(clock_) {}

  std::filesystem::path dir;
  Clock* clock = nullptr;
  // Shared by every object of the session; it has a lock of its own.
  mutable StateFileCache files;
};

namespace {

// COM's per-thread apartment: initialisations minus uninitialisations on this thread.
thread_local int apartment_depth = 0;

void require_apartment() {
  if (apartment_depth <= 0)
    throw AutomationError("CoInitialize has not been called.", CO_E_NOTINITIALIZED_CODE);
}

void validate_prog_id(const std::string& prog_id) {
  // The ProgID names a file of the session: nothing but a plain file name is accepted.
  bool ok = !prog_id.empty() && prog_id.size() <= 200 && prog_id.front() != '.' && prog_id != "rot";
  for (char c : prog_id) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) ok = false;
  }
  if (!ok) throw AutomationError("Invalid class string", CO_E_CLASSSTRING_CODE);
}

// A file of <session>/com/ must be an object of the format version this program reads.
void check_format(const Json& state, const std::string& file) {
  if (!state.is_object()) throw std::runtime_error(file + " is not a JSON object");
  auto version = state.find("version");
  if (version == state.end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != COM_FORMAT_VERSION)
    throw std::runtime_error(file + ": unsupported \"version\" (this program reads version " +
                             std::to_string(COM_FORMAT_VERSION) + ")");
}

// The application's state as the file holds it now; null when the ProgID has no file.
std::shared_ptr<const Json> read_app_state(const ComSessionCore& core, const std::string& prog_id) {
  try {
    auto state = core.files.read(com_state_file(core.dir, prog_id));
    if (state) check_format(*state, "com/" + prog_id + ".json");
    return state;
  } catch (const AutomationError&) {
    throw;
  } catch (const std::exception& e) {
    throw AutomationError(std::string("stand-in state unreadable: ") + e.what(), E_FAIL_CODE);
  }
}

const AppModel& model_for(const Json& state, const std::string& prog_id) {
  const auto& models = app_models();
  if (auto it = state.find("model"); it != state.end()) {
    if (it->is_string()) {
      for (const auto& m : models)
        if (m.name == it->get<std::string>()) return *m.model;
    }
    throw AutomationError("no stand-in application model named " + it->dump(), E_FAIL_CODE);
  }
  for (const auto& m : models)
    if (std::find(m.prog_ids.begin(), m.prog_ids.end(), prog_id) != m.prog_ids.end())
      return *m.model;
  throw AutomationError("no stand-in application model for " + prog_id, E_FAIL_CODE);
}

const Json* fault_in(const Json* node, const std::string& type, const std::string& member) {
  if (!node || !node->is_object()) return nullptr;
  auto faults = node->find("faults");
  if (faults == node->end() || !faults->is_object()) return nullptr;
  if (!type.empty()) {
    auto f = faults->find(type + "." + member);
    if (f != faults->end()) return &*f;
  }
  auto f = faults->find(member);
  return f != faults->end() ? &*f : nullptr;
}

// The fault for a member: the object's own node first, then its instance, then the whole file.
const Json* find_fault(const std::vector<const Json*>& scopes, const std::string& type,
                       const std::string& member) {
  for (const Json* scope : scopes)
    if (const Json* f = fault_in(scope, type, member)) return f;
  return nullptr;
}

// Applies a fault: {"hang_ms": n} waits, {"fail": "message"} (with an optional "code") throws,
// both together wait and then throw. Returns whether it waited.
bool apply_fault(const ComSessionCore& core, const Json* fault) {
  if (!fault || !fault->is_object()) return false;
  bool waited = false;
  if (auto h = fault->find("hang_ms");
      h != fault->end() && h->is_number() && h->get<double>() > 0) {
    core.clock->sleep_for(Seconds(h->get<double>() / 1000.0));
    waited = true;
  }
  if (auto f = fault->find("fail"); f != fault->end()) {
    std::string message = f->is_string() ? f->get<std::string>() : f->dump();
    std::int32_t code = DISP_E_EXCEPTION_CODE;
    if (auto c = fault->find("code"); c != fault->end() && c->is_number_integer())
      code = static_cast<std::int32_t>(c->get<std::int64_t>());
    throw AutomationError(message, code);
  }
  return waited;
}

class StandinObject final : public AutoObjectImpl {
 public:
  StandinObject(std::shared_ptr<const ComSessionCore> core, std::string prog_id,
                std::shared_ptr<ModelObject> object)
      : core_(std::move(core)),
        prog_id_(std::move(prog_id)),
        object_(std::move(object)),
        owner_(std::this_thread::get_id()) {}

  AutoValue get(const std::string& name, const std::vector<AutoValue>& args) override {
    return run(name, [&](ModelContext& ctx) { return object_->get(ctx, name, args); });
  }
  void put(const std::string& name, const AutoValue& value) override {
    run(name, [&](ModelContext& ctx) {
      object_->put(ctx, name, value);
      return AutoValue();
    });
  }
  AutoValue call(const std::string& name, const std::vector<AutoValue>& args) override {
    return run(name, [&](ModelContext& ctx) { return object_->call(ctx, name, args); });
  }
  AutoValue item(const std::vector<AutoValue>& args) override {
    std::string member = object_->default_member();
    if (member.empty())
      throw AutomationError(object_->type_name() + " has no default member",
                            DISP_E_UNKNOWNNAME_CODE);
    return run(member, [&](ModelContext& ctx) { return object_->call(ctx, member, args); });
  }
  std::vector<AutoValue> enumerate() override {
    std::vector<AutoValue> out;
    run("_NewEnum", [&](ModelContext& ctx) {
      out = object_->enumerate(ctx);
      return AutoValue();
    });
    return out;
  }
  std::string description() const override {
    return "<stand-in " + prog_id_ + " " + object_->type_name() + " of instance " +
           object_->instance_id() + ">";
  }

 private:
  template <class F>
  AutoValue run(const std::string& member, F&& body) {
    if (std::this_thread::get_id() != owner_)
      throw AutomationError(
          "The application called an interface that was marshalled for a different thread.",
          RPC_E_WRONG_THREAD_CODE);
    require_apartment();
    ModelContext ctx = load();
    const Json* instance = ctx.find_instance(object_->instance_id());
    if (!instance)
      throw AutomationError("The RPC server is unavailable.", RPC_S_SERVER_UNAVAILABLE_CODE);
    const Json* fault = find_fault({object_->state_node(ctx), instance, &ctx.state()},
                                   object_->type_name(), member);
    // A hang lets the state move on meanwhile; the member then answers from the state as it is.
    if (apply_fault(*core_, fault)) ctx = load();
    return body(ctx);
  }

  ModelContext load() const {
    auto state = read_app_state(*core_, prog_id_);
    if (!state)
      throw AutomationError("The RPC server is unavailable.", RPC_S_SERVER_UNAVAILABLE_CODE);
    return ModelContext(core_, prog_id_, std::move(state));
  }

  std::shared_ptr<const ComSessionCore> core_;
  std::string prog_id_;
  std::shared_ptr<ModelObject> object_;
  std::thread::id owner_;
};

// One entry of the running object table as the session has it at this moment.
struct RotEntry {
  std::string display_name;
  const Json* explicit_faults = nullptr;  // an entry of rot.json: its own "faults" node
  std::string prog_id;                    // the registering application ("" for none)
  std::string instance_id;
  std::optional<RotRegistration> registration;
  std::vector<const Json*> scopes;  // fault scopes of a registered object
  std::string type_name;
};

// Everything the session's table holds, read in one pass: rot.json's entries first, then the open
// objects of every running instance, by ProgID file name, instance order and document order.
class RotSnapshot {
 public:
  explicit RotSnapshot(std::shared_ptr<const ComSessionCore> core) : core_(std::move(core)) {
    auto rot = core_->files.read(rot_state_file(core_->dir));
    if (rot) check_format(*rot, "com/rot.json");
    rot_ = rot ? std::move(rot) : std::make_shared<const Json>(Json::object());
    apply_fault(*core_, fault_in(rot_.get(), "", "EnumRunning"));

    std::vector<std::string> prog_ids;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(core_->dir / "com", ec)) {
      auto name = e.path().filename().string();
      if (e.path().extension() != ".json" || name == "rot.json") continue;
      prog_ids.push_back(e.path().stem().string());
    }
    std::sort(prog_ids.begin(), prog_ids.end());
    for (const auto& prog_id : prog_ids) {
      // An application whose state cannot be read registers nothing; the others still do.
      try {
        validate_prog_id(prog_id);
        auto state = read_app_state(*core_, prog_id);
        if (!state) continue;
        contexts_.push_back(std::make_unique<ModelContext>(core_, prog_id, std::move(state)));
      } catch (const std::exception&) {
      }
    }

    if (auto entries = rot_->find("entries"); entries != rot_->end() && entries->is_array()) {
      for (const auto& e : *entries) {
        if (!e.is_object()) continue;
        RotEntry entry;
        entry.display_name = state_text(e, "display_name");
        if (auto f = e.find("faults"); f != e.end()) entry.explicit_faults = &e;
        entry.prog_id = state_text(e, "prog_id");
        entry.instance_id = state_text(e, "instance");
        if (!entry.prog_id.empty()) resolve_explicit(entry, state_text(e, "document"));
        entries_.push_back(std::move(entry));
      }
    }
    for (auto& ctx : contexts_) add_registered(*ctx);
  }

  // Display names, with "GetDisplayName" faults applied (a failed name is empty).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
      try {
        apply_fault(*core_, fault_for(e, "GetDisplayName"));
        out.push_back(e.display_name);
      } catch (const AutomationError&) {
        out.emplace_back();
      }
    }
    return out;
  }

  AutoObject bind(const std::string& display_name) {
    for (const auto& e : entries_) {
      try {
        apply_fault(*core_, fault_for(e, "GetDisplayName"));
      } catch (const AutomationError&) {
        continue;
      }
      if (e.display_name != display_name) continue;
      apply_fault(*core_, fault_for(e, "BindToObject"));
      if (!e.registration) throw AutomationError("Operation unavailable", MK_E_UNAVAILABLE_CODE);
      return AutoObject(std::make_shared<StandinObject>(core_, e.prog_id, e.registration->object));
    }
    throw AutomationError("Operation unavailable", MK_E_UNAVAILABLE_CODE);
  }

 private:
  const Json* fault_for(const RotEntry& e, const std::string& what) const {
    if (e.explicit_faults) return fault_in(e.explicit_faults, "", what);
    return find_fault(e.scopes, e.type_name, what);
  }

  ModelContext* context(const std::string& prog_id) {
    for (auto& c : contexts_)
      if (c->prog_id() == prog_id) return c.get();
    return nullptr;
  }

  // An entry of rot.json that names what it stands for: an instance's application object, or
  // one of the objects the instance registers.
  void resolve_explicit(RotEntry& entry, const std::string& object_id) {
    ModelContext* ctx = context(entry.prog_id);
    if (!ctx) return;
    try {
      const AppModel& model = model_for(ctx->state(), entry.prog_id);
      if (!ctx->find_instance(entry.instance_id)) return;
      if (object_id.empty()) {
        entry.registration =
            RotRegistration{"", entry.display_name, model.application(entry.instance_id)};
        return;
      }
      for (auto& r : model.running_objects(*ctx, entry.instance_id))
        if (r.id == object_id) entry.registration = std::move(r);
    } catch (const AutomationError&) {
    }
  }

  void add_registered(ModelContext& ctx) {
    const AppModel* model = nullptr;
    try {
      model = &model_for(ctx.state(), ctx.prog_id());
    } catch (const AutomationError&) {
      return;
    }
    auto instances = ctx.state().find("instances");
    if (instances == ctx.state().end() || !instances->is_array()) return;
    for (std::size_t i = 0; i < instances->size(); ++i) {
      const Json& inst = (*instances)[i];
      if (!inst.is_object() || !instance_running(inst)) continue;
      std::string id = instance_id_of(inst, i);
      std::vector<RotRegistration> regs;
      try {
        regs = model->running_objects(ctx, id);
      } catch (const AutomationError&) {
        continue;
      }
      for (auto& r : regs) {
        RotEntry entry;
        entry.display_name = r.display_name;
        entry.prog_id = ctx.prog_id();
        entry.instance_id = id;
        entry.type_name = r.object->type_name();
        entry.scopes = {r.object->state_node(ctx), &inst, &ctx.state()};
        entry.registration = std::move(r);
        entries_.push_back(std::move(entry));
      }
    }
  }

  std::shared_ptr<const ComSessionCore> core_;
  std::shared_ptr<const Json> rot_;
  std::vector<std::unique_ptr<ModelContext>> contexts_;  // stable: entries point into them
  std::vector<RotEntry> entries_;
};

// The instance registered as active: the one the state names, else the first one that runs;
// empty when none runs.
std::string active_instance_id(const ModelContext& ctx) {
  std::string active = state_text(ctx.state(), "active_instance");
  if (!active.empty() && ctx.find_instance(active)) return active;
  auto instances = ctx.state().find("instances");
  if (instances == ctx.state().end() || !instances->is_array()) return {};
  for (std::size_t i = 0; i < instances->size(); ++i) {
    const Json& inst = (*instances)[i];
    if (inst.is_object() && instance_running(inst)) return instance_id_of(inst, i);
  }
  return {};
}

}  // namespace

// --- ModelContext ----------------------------------------------------------------------------

ModelContext::ModelContext(std::shared_ptr<const ComSessionCore> core, std::string prog_id,
                           std::shared_ptr<const Json> state)
    : core_(std::move(core)), prog_id_(std::move(prog_id)), state_(std::move(state)) {}

const Json* ModelContext::find_instance(const std::string& id) const {
  auto instances = state_->find("instances");
  if (instances == state_->end() || !instances->is_array()) return nullptr;
  for (std::size_t i = 0; i < instances->size(); ++i) {
    const Json& inst = (*instances)[i];
    if (inst.is_object() && instance_running(inst) && instance_id_of(inst, i) == id) return &inst;
  }
  return nullptr;
}

AutoValue ModelContext::object(std::shared_ptr<ModelObject> obj) const {
  if (!obj) return {};
  return AutoObject(std::make_shared<StandinObject>(core_, prog_id_, std::move(obj)));
}

AutoValue ModelContext::application(const std::string& instance_id) const {
  return object(model_for(*state_, prog_id_).application(instance_id));
}

void ModelContext::update_state(const std::function<void(Json&)>& change) {
  Json next = *state_;
  change(next);
  try {
    write_state(com_state_file(core_->dir, prog_id_), next);
  } catch (const std::exception& e) {
    throw AutomationError(std::string("stand-in state not written: ") + e.what(), E_FAIL_CODE);
  }
  state_ = std::make_shared<const Json>(std::move(next));
}

std::shared_ptr<const Json> ModelContext::state_of(const std::string& prog_id) const {
  return read_app_state(*core_, prog_id);
}

// --- StandinAutomationRuntime ----------------------------------------------------------------

std::filesystem::path com_state_file(const std::filesystem::path& session_dir,
                                     const std::string& prog_id) {
  validate_prog_id(prog_id);
  return session_dir / "com" / (prog_id + ".json");
}

std::filesystem::path rot_state_file(const std::filesystem::path& session_dir) {
  return session_dir / "com" / "rot.json";
}

StandinAutomationRuntime::StandinAutomationRuntime(std::filesystem::path session_dir, Clock& clock)
    : core_(std::make_shared<ComSessionCore>(std::move(session_dir), &clock)) {}

StandinAutomationRuntime::~StandinAutomationRuntime() = default;

std::uint64_t StandinAutomationRuntime::state_parses() const {
  return core_->files.parses();
}

void StandinAutomationRuntime::forget_parsed_state() {
  core_->files.clear();
}

void StandinAutomationRuntime::initialize_apartment() {
  ++apartment_depth;
}

void StandinAutomationRuntime::uninitialize_apartment() {
  if (apartment_depth > 0) --apartment_depth;
}

AutoObject StandinAutomationRuntime::get_active_object(const std::string& prog_id) {
  require_apartment();
  validate_prog_id(prog_id);
  auto state = read_app_state(*core_, prog_id);
  if (!state) throw AutomationError("Invalid class string", CO_E_CLASSSTRING_CODE);
  if (apply_fault(*core_, fault_in(state.get(), "", "GetActiveObject")))
    state = read_app_state(*core_, prog_id);
  if (!state) throw AutomationError("Operation unavailable", MK_E_UNAVAILABLE_CODE);
  ModelContext ctx(core_, prog_id, std::move(state));
  const AppModel& model = model_for(ctx.state(), prog_id);

  std::string active = active_instance_id(ctx);
  if (active.empty()) throw AutomationError("Operation unavailable", MK_E_UNAVAILABLE_CODE);
  return ctx.object(model.application(active)).as_object();
}

AutoObject StandinAutomationRuntime::create_object(const std::string& prog_id) {
  require_apartment();
  validate_prog_id(prog_id);
  auto state = read_app_state(*core_, prog_id);
  if (!state) throw AutomationError("Invalid class string", CO_E_CLASSSTRING_CODE);
  if (apply_fault(*core_, fault_in(state.get(), "", "CoCreateInstance")))
    state = read_app_state(*core_, prog_id);
  if (!state) throw AutomationError("Invalid class string", CO_E_CLASSSTRING_CODE);
  ModelContext ctx(core_, prog_id, std::move(state));
  const AppModel& model = model_for(ctx.state(), prog_id);

  // A single-instance server hands out its running instance; the others start a new one.
  if (state_text(ctx.state(), "on_create") == "active_instance") {
    std::string active = active_instance_id(ctx);
    if (!active.empty()) return ctx.object(model.application(active)).as_object();
  }
  std::string id;
  ctx.update_state([&](Json& s) {
    if (!s.contains("instances") || !s["instances"].is_array()) s["instances"] = Json::array();
    auto& instances = s["instances"];
    for (std::size_t n = instances.size() + 1;; ++n) {
      id = "created-" + std::to_string(n);
      bool taken = false;
      for (std::size_t i = 0; i < instances.size(); ++i)
        if (instance_id_of(instances[i], i) == id) taken = true;
      if (!taken) break;
    }
    instances.push_back(model.new_instance(id));
  });
  return ctx.object(model.application(id)).as_object();
}

std::vector<std::string> StandinAutomationRuntime::running_object_names() {
  require_apartment();
  try {
    return RotSnapshot(core_).names();
  } catch (const AutomationError&) {
    throw;
  } catch (const std::exception& e) {
    throw AutomationError(std::string("stand-in running object table unreadable: ") + e.what(),
                          E_FAIL_CODE);
  }
}

AutoObject StandinAutomationRuntime::bind_running_object(const std::string& display_name) {
  require_apartment();
  try {
    RotSnapshot rot(core_);
    return rot.bind(display_name);
  } catch (const AutomationError&) {
    throw;
  } catch (const std::exception& e) {
    throw AutomationError(std::string("stand-in running object table unreadable: ") + e.what(),
                          E_FAIL_CODE);
  }
}

}  // namespace orvane::standin
