// The stand-in applications as real COM servers, for the workday demo under Wine: one process that
// registers the ProgID of every stand-in application model (Word, Excel, PowerPoint, the PDF
// viewers, Outlook, Redemption) and serves the same models the stand-in session uses, from the
// same state files (<session>\com\<ProgID>.json, written by the scenario player), through
// IDispatch. What the state says runs is registered as COM has it on Windows: the application of
// the active instance as the ProgID's active object, the documents the models register in the
// running object table under their names; both follow the state files as they change.
//
//   standin_com_server.exe <session-folder> [<event>]
//       the event is set once every ProgID is registered; serves until it is ended
//
// Member names reach the models as the client spells them; a model's failure comes back as
// DISP_E_EXCEPTION with the model's message and code, except the codes a client meets without an
// exception on Windows (a closed object, an unknown name, a bad index), which Invoke returns.
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/standin/automation.h"
#include "platform/standin/automation_model.h"
#include "platform/win32/variant_win.h"
#include "utils/clock.h"
#include "win32/support/com_server_support.h"

namespace {

using namespace orvane;
using namespace orvane::win32::test;

// Asked of an object handed back as an argument: one of ours gives its stand-in object.
// {6F1C2A9E-3B4D-4E8A-9C51-0A7B2D3E4F60}
const IID IID_StandinBridge = {
    0x6f1c2a9e, 0x3b4d, 0x4e8a, {0x9c, 0x51, 0x0a, 0x7b, 0x2d, 0x3e, 0x4f, 0x60}};

// DISPIDs for member names, one per spelling for the whole process: the models match names as
// the stand-in session hands them over, so each spelling reaches them as the client wrote it.
class MemberNames {
 public:
  DISPID id_of(const std::wstring& name) {
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    const DISPID id = static_cast<DISPID>(1000 + names_.size());
    ids_.emplace(name, id);
    names_.push_back(utf8_of(name));
    return id;
  }
  const std::string* name_of(DISPID id) const {
    const auto at = static_cast<std::size_t>(id - 1000);
    return id >= 1000 && at < names_.size() ? &names_[at] : nullptr;
  }

 private:
  std::map<std::wstring, DISPID> ids_;
  std::vector<std::string> names_;
};
MemberNames member_names;

// Whether a model's failure of this code is raised as an exception of the object; the others are
// returned by Invoke as they are.
bool raised_as_exception(std::int32_t code) {
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80010108u:  // RPC_E_DISCONNECTED
    case 0x800706BAu:  // RPC_S_SERVER_UNAVAILABLE
    case 0x8001010Eu:  // RPC_E_WRONG_THREAD
    case 0x80020006u:  // DISP_E_UNKNOWNNAME
    case 0x80020003u:  // DISP_E_MEMBERNOTFOUND
    case 0x8002000Bu:  // DISP_E_BADINDEX
    case 0x8002000Eu:  // DISP_E_BADPARAMCOUNT
    case 0x80020005u:  // DISP_E_TYPEMISMATCH
    case 0x800401E3u:  // MK_E_UNAVAILABLE
    case 0x800401F3u:  // CO_E_CLASSSTRING
      return false;
    default:
      return true;
  }
}

void to_variant(const AutoValue& value, VARIANT* out);

// One stand-in object behind IDispatch.
class BridgedObject final : public UntypedDispatch {
 public:
  explicit BridgedObject(AutoObject object) : object_(std::move(object)) {}
  const AutoObject& object() const { return object_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_StandinBridge) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return UntypedDispatch::QueryInterface(riid, out);
  }
  // Any name has an id: whether the member exists is the model's to say when it is used.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    ids[0] = member_names.id_of(names[0]);
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // named arguments are not supported
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    try {
      if (id == DISPID_NEWENUM) {
        auto items = std::make_shared<const std::vector<AutoValue>>(object_.enumerate());
        set_enumerator(result, items->size(),
                       [items](std::size_t i, VARIANT* out) { to_variant((*items)[i], out); });
        return S_OK;
      }
      const std::vector<AutoValue> args = arguments(params);
      if (id == DISPID_VALUE) {
        if (args.empty()) return DISP_E_MEMBERNOTFOUND;
        answer(object_.item(args), result);
        return S_OK;
      }
      const std::string* name = member_names.name_of(id);
      if (!name) return DISP_E_MEMBERNOTFOUND;
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
          return DISP_E_PARAMNOTFOUND;
        object_.put(*name, value_of(params->rgvarg[0]));
        return S_OK;
      }
      // A late-bound client asks for a property or a method alike; the models answer both.
      if ((flags & DISPATCH_METHOD) && !(flags & DISPATCH_PROPERTYGET))
        answer(object_.call(*name, args), result);
      else
        answer(object_.get(*name, args), result);
      return S_OK;
    } catch (const AutomationError& e) {
      const std::int32_t code = e.code() ? e.code() : static_cast<std::int32_t>(E_FAIL);
      if (!raised_as_exception(code)) return static_cast<HRESULT>(code);
      return raise(info, L"Orvane stand-in application", wide_of(e.what()), code);
    } catch (const std::exception& e) {
      return raise(info, L"Orvane stand-in application", wide_of(e.what()), E_FAIL);
    }
  }

  static AutoValue value_of(const VARIANT& v) {
    const VARIANT& in = (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? *v.pvarVal : v;
    if ((in.vt == VT_DISPATCH || in.vt == VT_UNKNOWN) && in.punkVal) {
      IDispatch* ours = nullptr;
      if (SUCCEEDED(
              in.punkVal->QueryInterface(IID_StandinBridge, reinterpret_cast<void**>(&ours)))) {
        AutoObject object = static_cast<BridgedObject*>(ours)->object();
        ours->Release();
        return object;
      }
    }
    return win32::value_from_variant(in);
  }

 private:
  static std::vector<AutoValue> arguments(const DISPPARAMS* params) {
    std::vector<AutoValue> args;
    const UINT positional = params ? params->cArgs - params->cNamedArgs : 0;
    for (UINT i = 0; i < positional; ++i) {
      const VARIANT& v = params->rgvarg[positional - 1 - i];
      // A left-out optional argument: as the models have it, an empty one.
      if (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND)
        args.emplace_back();
      else
        args.push_back(value_of(v));
    }
    return args;
  }
  static void answer(const AutoValue& value, VARIANT* result) {
    if (result) to_variant(value, result);
  }

  AutoObject object_;
};

void to_variant(const AutoValue& value, VARIANT* out) {
  ::VariantInit(out);
  if (value.is_object()) {
    out->vt = VT_DISPATCH;
    out->pdispVal = new BridgedObject(value.as_object());
    return;
  }
  win32::variant_from_value(value, out);
}

// What CoCreateInstance of one ProgID gives: what the runtime's create_object does on the
// stand-in session (a new instance, or the running one of a single-instance server).
ClassFactory::Create creating(standin::StandinAutomationRuntime& runtime, std::string prog_id) {
  return [&runtime, prog_id = std::move(prog_id)](IDispatch** made) -> HRESULT {
    try {
      if (AutoObject object = runtime.create_object(prog_id))
        *made = new BridgedObject(std::move(object));
      return S_OK;
    } catch (const AutomationError& e) {
      std::fprintf(stderr, "standin_com_server: creating %s: %s\n", prog_id.c_str(), e.what());
      return e.code() ? static_cast<HRESULT>(e.code()) : E_FAIL;
    }
  };
}

// A class id of its own for each ProgID, the same in every run: {5A17xxxx-...} from a hash of
// the name.
CLSID class_id_of(const std::string& prog_id) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : prog_id) h = (h ^ c) * 1099511628211ull;
  std::uint64_t g = h;
  for (unsigned char c : prog_id) g = (g ^ (c + 0x5Bu)) * 1099511628211ull;
  CLSID id{};
  id.Data1 = 0x5A170000u | static_cast<unsigned long>(h & 0xFFFF);
  id.Data2 = static_cast<unsigned short>(h >> 16);
  id.Data3 = static_cast<unsigned short>(0x4000 | ((h >> 32) & 0x0FFF));
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(g >> (8 * i));
  id.Data4[0] = static_cast<unsigned char>(0x80 | (id.Data4[0] & 0x3F));
  return id;
}

struct Served {
  std::string prog_id;
  CLSID clsid{};
  std::unique_ptr<ClassFactory> factory;
  DWORD class_cookie = 0;
  // The active object registered now, known by its description (ProgID, type, instance).
  std::string active;
  DWORD active_cookie = 0;
};

// Keeps the active objects and the running object table as the state files say, looked at
// every quarter second.
class Registrations {
 public:
  Registrations(standin::StandinAutomationRuntime& runtime, std::vector<Served>& served)
      : runtime_(runtime), served_(served) {}
  ~Registrations() {
    for (auto& s : served_) revoke_active(s);
    for (auto& [name, entry] : running_) revoke(entry);
    if (table_) table_->Release();
  }

  void refresh() {
    for (auto& s : served_) refresh_active(s);
    refresh_running();
  }

 private:
  struct RunningEntry {
    IMoniker* moniker = nullptr;
    DWORD cookie = 0;
  };

  void refresh_active(Served& s) {
    AutoObject active;
    try {
      active = runtime_.get_active_object(s.prog_id);
    } catch (const AutomationError&) {
    }
    const std::string now = active ? active.description() : std::string();
    if (now == s.active) return;
    revoke_active(s);
    if (!active) return;
    auto* bridged = new BridgedObject(active);
    const HRESULT hr =
        ::RegisterActiveObject(bridged, s.clsid, ACTIVEOBJECT_STRONG, &s.active_cookie);
    bridged->Release();
    if (FAILED(hr)) {
      std::fprintf(stderr, "standin_com_server: RegisterActiveObject %s: 0x%08lX\n",
                   s.prog_id.c_str(), static_cast<unsigned long>(hr));
      return;
    }
    s.active = now;
    std::printf("active: %s\n", now.c_str());
    std::fflush(stdout);
  }

  static void revoke_active(Served& s) {
    if (s.active.empty()) return;
    ::RevokeActiveObject(s.active_cookie, nullptr);
    std::printf("inactive: %s\n", s.prog_id.c_str());
    std::fflush(stdout);
    s.active.clear();
  }

  void refresh_running() {
    if (!table_ && FAILED(::GetRunningObjectTable(0, &table_))) return;
    std::vector<std::string> names;
    try {
      names = runtime_.running_object_names();
    } catch (const AutomationError& e) {
      std::fprintf(stderr, "standin_com_server: running objects: %s\n", e.what());
      return;
    }
    const std::set<std::string> wanted(names.begin(), names.end());
    for (auto it = running_.begin(); it != running_.end();) {
      if (wanted.contains(it->first)) {
        ++it;
        continue;
      }
      revoke(it->second);
      std::printf("closed: %s\n", it->first.c_str());
      std::fflush(stdout);
      it = running_.erase(it);
    }
    for (const auto& name : wanted) {
      if (name.empty() || running_.contains(name)) continue;
      AutoObject object;
      try {
        object = runtime_.bind_running_object(name);
      } catch (const AutomationError&) {
        continue;
      }
      RunningEntry entry;
      if (FAILED(::CreateFileMoniker(wide_of(name).c_str(), &entry.moniker))) continue;
      auto* bridged = new BridgedObject(object);
      const HRESULT hr =
          table_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, bridged, entry.moniker, &entry.cookie);
      bridged->Release();
      if (FAILED(hr)) {
        entry.moniker->Release();
        continue;
      }
      running_.emplace(name, entry);
      std::printf("open: %s\n", name.c_str());
      std::fflush(stdout);
    }
  }

  void revoke(RunningEntry& entry) {
    if (table_) table_->Revoke(entry.cookie);
    entry.moniker->Release();
  }

  standin::StandinAutomationRuntime& runtime_;
  std::vector<Served>& served_;
  IRunningObjectTable* table_ = nullptr;
  std::map<std::string, RunningEntry> running_;
};

int usage() {
  std::fprintf(stderr, "usage: standin_com_server.exe <session-folder> [<event>]\n");
  return 2;
}

}  // namespace

int main() {
  std::vector<std::wstring> args = program_arguments();
  // Started by COM itself (LocalServer32) it gets "-Embedding" after the session.
  if (!args.empty() && (args.back() == L"-Embedding" || args.back() == L"/Embedding"))
    args.pop_back();
  if (args.empty() || args.size() > 2) return usage();
  const std::wstring session = args[0];
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  standin::StandinAutomationRuntime runtime{std::filesystem::path(session), system_clock()};
  runtime.initialize_apartment();

  std::vector<Served> served;
  for (const auto& model : standin::app_models()) {
    for (const auto& prog_id : model.prog_ids) {
      Served s;
      s.prog_id = prog_id;
      s.clsid = class_id_of(prog_id);
      served.push_back(std::move(s));
    }
  }
  for (auto& s : served) {
    register_class(wide_of(s.prog_id), s.clsid, L"\"" + session + L"\"");
    s.factory = std::make_unique<ClassFactory>(creating(runtime, s.prog_id));
    const HRESULT hr = ::CoRegisterClassObject(s.clsid, s.factory.get(), CLSCTX_LOCAL_SERVER,
                                               REGCLS_MULTIPLEUSE, &s.class_cookie);
    if (FAILED(hr)) {
      std::fprintf(stderr, "standin_com_server: CoRegisterClassObject %s: 0x%08lX\n",
                   s.prog_id.c_str(), static_cast<unsigned long>(hr));
      return 1;
    }
    std::printf("registered: %s %ls\n", s.prog_id.c_str(), clsid_text(s.clsid).c_str());
  }
  std::fflush(stdout);

  {
    Registrations registrations(runtime, served);
    registrations.refresh();
    set_ready(args.size() == 2 ? args[1] : std::wstring());
    ::SetTimer(nullptr, 0, 250, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER && message.hwnd == nullptr) {
        registrations.refresh();
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  for (auto& s : served) ::CoRevokeClassObject(s.class_cookie);
  runtime.uninitialize_apartment();
  ::CoUninitialize();
  return 0;
}
