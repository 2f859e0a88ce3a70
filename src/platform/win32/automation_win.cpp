// COM itself: the apartment, objects by ProgID, the running object table, and late-bound calls
// through IDispatch. Values cross as VARIANTs (variant_win.h); every failure is an
// AutomationError with the call's HRESULT and, for an exception raised by the object, its text.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/win32/com_ptr_win.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/variant_win.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

[[noreturn]] void fail(const std::string& what, HRESULT hr) {
  throw AutomationError(what + ": " + hresult_message(hr), static_cast<std::int32_t>(hr));
}

std::string bstr_text(BSTR s) {
  return s ? to_utf8(std::wstring_view(s, ::SysStringLen(s))) : std::string();
}

// An owned BSTR.
class Bstr {
 public:
  explicit Bstr(std::string_view utf8) {
    const std::wstring wide = to_wide(utf8);
    s_ = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!s_) fail("SysAllocStringLen", E_OUTOFMEMORY);
  }
  ~Bstr() { ::SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return s_; }

 private:
  BSTR s_;
};

// The text of an exception an object raised in Invoke, then its parts freed.
std::string exception_text(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  std::string text = bstr_text(info.bstrDescription);
  const std::string source = bstr_text(info.bstrSource);
  ::SysFreeString(info.bstrDescription);
  ::SysFreeString(info.bstrSource);
  ::SysFreeString(info.bstrHelpFile);
  const std::int32_t scode = info.scode ? info.scode : static_cast<std::int32_t>(info.wCode);
  if (text.empty()) text = "Exception occurred.";
  char code[48];
  std::snprintf(code, sizeof code, "code 0x%08X", static_cast<unsigned>(scode));
  return text + " (" + (source.empty() ? "" : source + ", ") + code + ")";
}

// One object reached through COM: its IDispatch, or only its IUnknown for an object that has no
// automation interface (it can still be handed back as an argument).
class ComObject final : public AutoObjectImpl {
 public:
  ComObject(ComPtr<IUnknown> unknown, ComPtr<IDispatch> dispatch)
      : unknown_(std::move(unknown)), dispatch_(std::move(dispatch)) {}

  AutoValue get(const std::string& name, const std::vector<AutoValue>& args) override {
    return invoke(name, id_of(name), DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
  }

  void put(const std::string& name, const AutoValue& value) override {
    invoke(name, id_of(name), DISPATCH_PROPERTYPUT, {value});
  }

  AutoValue call(const std::string& name, const std::vector<AutoValue>& args) override {
    return invoke(name, id_of(name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }

  AutoValue item(const std::vector<AutoValue>& args) override {
    return invoke("(default member)", DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }

  std::vector<AutoValue> enumerate() override {
    Variant result;
    invoke_raw("_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {},
               result.get());
    VARIANT& v = *result.get();
    IUnknown* source = v.vt == VT_UNKNOWN ? v.punkVal : v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
    if (!source) fail("_NewEnum gave no enumerator", DISP_E_TYPEMISMATCH);
    ComPtr<IEnumVARIANT> items;
    HRESULT hr = source->QueryInterface(IID_IEnumVARIANT, items.put_void());
    if (FAILED(hr)) fail("_NewEnum: IEnumVARIANT", hr);
    std::vector<AutoValue> out;
    for (;;) {
      Variant item;
      ULONG fetched = 0;
      hr = items->Next(1, item.get(), &fetched);
      if (FAILED(hr)) fail("IEnumVARIANT::Next", hr);
      if (hr != S_OK || fetched == 0) break;
      out.push_back(value_from_variant(*item));
    }
    return out;
  }

  std::string description() const override {
    std::string type = "?";
    if (dispatch_) {
      ComPtr<ITypeInfo> info;
      if (SUCCEEDED(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info) {
        BSTR name = nullptr;
        if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
          type = bstr_text(name);
        ::SysFreeString(name);
      }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "<COM object %s at %p>", type.c_str(),
                  static_cast<void*>(unknown_.get()));
    return buf;
  }

  IUnknown* unknown() const { return unknown_.get(); }
  IDispatch* dispatch() const { return dispatch_.get(); }

 private:
  IDispatch& require_dispatch(const std::string& member) {
    if (!dispatch_)
      throw AutomationError("cannot use member '" + member + "': the object has no IDispatch",
                            static_cast<std::int32_t>(E_NOINTERFACE));
    return *dispatch_.get();
  }

  DISPID id_of(const std::string& name) {
    const std::wstring wide = to_wide(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(wide.c_str())};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr =
        require_dispatch(name).GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) fail("'" + name + "'", hr);
    return id;
  }

  AutoValue invoke(const std::string& member, DISPID id, WORD flags,
                   const std::vector<AutoValue>& args) {
    Variant result;
    invoke_raw(member, id, flags, args, flags == DISPATCH_PROPERTYPUT ? nullptr : result.get());
    return value_from_variant(*result);
  }

  void invoke_raw(const std::string& member, DISPID id, WORD flags,
                  const std::vector<AutoValue>& args, VARIANT* result) {
    IDispatch& dispatch = require_dispatch(member);
    // IDispatch takes positional arguments last first.
    std::vector<Variant> converted(args.size());
    std::vector<VARIANTARG> raw(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      variant_from_value(args[i], converted[i].get());
      raw[args.size() - 1 - i] = *converted[i];
    }
    DISPPARAMS params{};
    params.rgvarg = raw.empty() ? nullptr : raw.data();
    params.cArgs = static_cast<UINT>(raw.size());
    DISPID put_id = DISPID_PROPERTYPUT;
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put_id;
      params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT bad_argument = 0;
    const HRESULT hr = dispatch.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                       &info, &bad_argument);
    if (hr == DISP_E_EXCEPTION)
      throw AutomationError("'" + member + "': " + exception_text(info),
                            static_cast<std::int32_t>(hr));
    if (FAILED(hr)) {
      std::string where = "'" + member + "'";
      if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)
        where += " (argument " + std::to_string(args.size() - bad_argument) + ")";
      fail(where, hr);
    }
  }

  ComPtr<IUnknown> unknown_;
  ComPtr<IDispatch> dispatch_;
};

// An object from an interface pointer: its automation interface when it has one. A null pointer
// is the empty handle.
AutoObject object_from(IUnknown* pointer) {
  if (!pointer) return {};
  pointer->AddRef();
  ComPtr<IUnknown> unknown(pointer);
  ComPtr<IDispatch> dispatch;
  if (FAILED(pointer->QueryInterface(IID_IDispatch, dispatch.put_void())))
    dispatch = ComPtr<IDispatch>();
  return AutoObject(std::make_shared<ComObject>(std::move(unknown), std::move(dispatch)));
}

CLSID class_of(const std::string& prog_id) {
  CLSID clsid{};
  const std::wstring wide = to_wide(prog_id);
  const HRESULT hr = ::CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) fail("CLSIDFromProgID(" + prog_id + ")", hr);
  return clsid;
}

struct RunningTable {
  ComPtr<IBindCtx> context;
  ComPtr<IRunningObjectTable> table;
  ComPtr<IEnumMoniker> monikers;
};

RunningTable open_running_table() {
  RunningTable rot;
  HRESULT hr = ::CreateBindCtx(0, rot.context.put());
  if (FAILED(hr)) fail("CreateBindCtx", hr);
  hr = ::GetRunningObjectTable(0, rot.table.put());
  if (FAILED(hr)) fail("GetRunningObjectTable", hr);
  hr = rot.table->EnumRunning(rot.monikers.put());
  if (FAILED(hr)) fail("IRunningObjectTable::EnumRunning", hr);
  if (!rot.monikers) fail("IRunningObjectTable::EnumRunning", E_POINTER);
  return rot;
}

std::string display_name(IMoniker& moniker, IBindCtx& context) {
  LPOLESTR name = nullptr;
  if (FAILED(moniker.GetDisplayName(&context, nullptr, &name)) || !name) return {};
  std::string out = to_utf8(name);
  ::CoTaskMemFree(name);
  return out;
}

class ComRuntime final : public AutomationRuntime {
 public:
  void initialize_apartment() override {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) fail("CoInitializeEx", hr);
  }

  void uninitialize_apartment() override { ::CoUninitialize(); }

  AutoObject get_active_object(const std::string& prog_id) override {
    const CLSID clsid = class_of(prog_id);
    ComPtr<IUnknown> unknown;
    const HRESULT hr = ::GetActiveObject(clsid, nullptr, unknown.put());
    if (FAILED(hr)) fail("GetActiveObject(" + prog_id + ")", hr);
    return object_from(unknown.get());
  }

  AutoObject create_object(const std::string& prog_id) override {
    const CLSID clsid = class_of(prog_id);
    ComPtr<IDispatch> dispatch;
    const HRESULT hr =
        ::CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, dispatch.put_void());
    if (FAILED(hr)) fail("CoCreateInstance(" + prog_id + ")", hr);
    return object_from(dispatch.get());
  }

  std::vector<std::string> running_object_names() override {
    RunningTable rot = open_running_table();
    std::vector<std::string> names;
    for (;;) {
      ComPtr<IMoniker> moniker;
      if (rot.monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) break;
      names.push_back(display_name(*moniker.get(), *rot.context.get()));
    }
    return names;
  }

  AutoObject bind_running_object(const std::string& name) override {
    RunningTable rot = open_running_table();
    for (;;) {
      ComPtr<IMoniker> moniker;
      if (rot.monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) break;
      if (display_name(*moniker.get(), *rot.context.get()) != name) continue;
      ComPtr<IDispatch> dispatch;
      const HRESULT hr =
          moniker->BindToObject(rot.context.get(), nullptr, IID_IDispatch, dispatch.put_void());
      if (FAILED(hr)) fail("BindToObject(" + name + ")", hr);
      return object_from(dispatch.get());
    }
    throw AutomationError("no running object named '" + name + "'",
                          static_cast<std::int32_t>(MK_E_UNAVAILABLE));
  }
};

}  // namespace

// --- VARIANT conversion --------------------------------------------------------------------

namespace {

// 1899-12-30, day zero of OLE dates.
constexpr std::chrono::local_days OLE_EPOCH =
    std::chrono::local_days{std::chrono::year{1899} / 12 / 30};
constexpr double MS_PER_DAY = 86400000.0;

std::int32_t hresult_code(HRESULT hr) {
  return static_cast<std::int32_t>(hr);
}

}  // namespace

std::chrono::local_time<std::chrono::microseconds> wall_from_ole_date(double date) {
  using namespace std::chrono;
  if (!std::isfinite(date) || std::fabs(date) > 2958466.0)
    throw AutomationError("date out of range", hresult_code(DISP_E_OVERFLOW));
  const double whole = std::trunc(date);
  // The fraction counts forward from midnight also for days before the epoch.
  auto ms = std::llround(std::fabs(date - whole) * MS_PER_DAY);
  auto day = OLE_EPOCH + days{static_cast<long>(whole)};
  return day + milliseconds{ms};
}

double ole_date_from_wall(std::chrono::local_time<std::chrono::microseconds> wall) {
  using namespace std::chrono;
  const auto day = floor<days>(wall);
  const double whole = static_cast<double>((day - OLE_EPOCH).count());
  const double fraction =
      static_cast<double>(duration_cast<microseconds>(wall - day).count()) / (MS_PER_DAY * 1000.0);
  // Before the epoch the fraction still counts forward: 1899-12-29 06:00 is -1.25.
  return whole >= 0 ? whole + fraction : whole - fraction;
}

AutoValue value_from_variant(const VARIANT& in) {
  if (in.vt & VT_BYREF) {
    Variant direct;
    const HRESULT hr = ::VariantCopyInd(direct.get(), const_cast<VARIANT*>(&in));
    if (FAILED(hr)) fail("VariantCopyInd", hr);
    return value_from_variant(*direct);
  }
  if (in.vt & VT_ARRAY) {
    throw AutomationError("arrays are not supported (VARIANT type " + std::to_string(in.vt) + ")",
                          hresult_code(DISP_E_TYPEMISMATCH));
  }
  switch (in.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BOOL:
      return in.boolVal != VARIANT_FALSE;
    case VT_I1:
      return in.cVal;
    case VT_UI1:
      return in.bVal;
    case VT_I2:
      return in.iVal;
    case VT_UI2:
      return in.uiVal;
    case VT_I4:
      return in.lVal;
    case VT_UI4:
      return in.ulVal;
    case VT_INT:
      return in.intVal;
    case VT_UINT:
      return in.uintVal;
    case VT_I8:
      return in.llVal;
    case VT_UI8:
      if (in.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<double>(in.ullVal);
      return static_cast<std::int64_t>(in.ullVal);
    case VT_R4:
      return static_cast<double>(in.fltVal);
    case VT_R8:
      return in.dblVal;
    case VT_CY:
      return AutoCurrency{in.cyVal.int64};
    case VT_DECIMAL: {
      AutoDecimal d;
      d.hi = in.decVal.Hi32;
      d.lo = in.decVal.Lo64;
      d.scale = in.decVal.scale;
      d.negative = (in.decVal.sign & DECIMAL_NEG) != 0;
      return d;
    }
    case VT_BSTR:
      return bstr_text(in.bstrVal);
    case VT_DATE:
      return AutoDateTime{wall_from_ole_date(in.date), std::nullopt};
    case VT_ERROR:
      return AutoError{in.scode};
    case VT_DISPATCH:
      return object_from(in.pdispVal);
    case VT_UNKNOWN:
      return object_from(in.punkVal);
    default:
      throw AutomationError("unsupported VARIANT type " + std::to_string(in.vt),
                            hresult_code(DISP_E_TYPEMISMATCH));
  }
}

void variant_from_value(const AutoValue& value, VARIANT* out) {
  ::VariantInit(out);
  switch (value.kind()) {
    case AutoValue::Kind::empty:
      return;
    case AutoValue::Kind::boolean:
      out->vt = VT_BOOL;
      out->boolVal = value.as_bool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case AutoValue::Kind::integer: {
      const std::int64_t n = value.as_int();
      // Automation servers expect a 32-bit integer wherever one fits.
      if (n >= std::numeric_limits<LONG>::min() && n <= std::numeric_limits<LONG>::max()) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(n);
      } else {
        out->vt = VT_I8;
        out->llVal = n;
      }
      return;
    }
    case AutoValue::Kind::real:
      out->vt = VT_R8;
      out->dblVal = value.as_real();
      return;
    case AutoValue::Kind::currency:
      out->vt = VT_CY;
      out->cyVal.int64 = value.as_currency().ten_thousandths;
      return;
    case AutoValue::Kind::decimal: {
      const AutoDecimal& d = value.as_decimal();
      // The DECIMAL overlays the whole VARIANT, its type included: set the type last.
      out->decVal.Hi32 = d.hi;
      out->decVal.Lo64 = d.lo;
      out->decVal.scale = d.scale;
      out->decVal.sign = d.negative ? DECIMAL_NEG : 0;
      out->vt = VT_DECIMAL;
      return;
    }
    case AutoValue::Kind::text: {
      const std::wstring wide = to_wide(value.as_text());
      out->bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      if (!out->bstrVal) fail("SysAllocStringLen", E_OUTOFMEMORY);
      out->vt = VT_BSTR;
      return;
    }
    case AutoValue::Kind::date_time:
      // A VARIANT date has no zone: the wall-clock reading goes as it is.
      out->vt = VT_DATE;
      out->date = ole_date_from_wall(value.as_date_time().wall);
      return;
    case AutoValue::Kind::error:
      out->vt = VT_ERROR;
      out->scode = value.as_error_code();
      return;
    case AutoValue::Kind::object: {
      const auto* object = dynamic_cast<const ComObject*>(value.as_object().backend_object());
      if (!object)
        throw AutomationError("only COM objects can be passed to COM: " + value.describe(),
                              hresult_code(DISP_E_TYPEMISMATCH));
      if (object->dispatch()) {
        out->pdispVal = object->dispatch();
        out->pdispVal->AddRef();
        out->vt = VT_DISPATCH;
      } else {
        out->punkVal = object->unknown();
        out->punkVal->AddRef();
        out->vt = VT_UNKNOWN;
      }
      return;
    }
  }
}

std::unique_ptr<AutomationRuntime> make_automation_runtime() {
  return std::make_unique<ComRuntime>();
}

}  // namespace orvane::win32
