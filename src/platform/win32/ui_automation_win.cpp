// UI Automation through the system's client (IUIAutomation). Each prepared thread has its own
// client object; elements are used on the thread that found them.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <oleauto.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/win32/com_ptr_win.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/uia_client_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

using namespace uia;

// How often a search for an element that has not appeared yet is tried again.
constexpr std::chrono::milliseconds SEARCH_RETRY_INTERVAL{100};

[[noreturn]] void fail(const char* call, HRESULT hr) {
  throw std::runtime_error(std::string("UI Automation: ") + call +
                           " failed: " + hresult_message(hr));
}

// The calling thread's preparation: how many scopes are open, the client, and whether this
// backend initialised COM here (a thread already in another apartment keeps it).
struct ThreadState {
  int depth = 0;
  bool com_initialised = false;
  ComPtr<IUIAutomation> client;
};
thread_local ThreadState thread_state;

IUIAutomation& thread_client() {
  if (!thread_state.client)
    throw std::runtime_error("UI Automation: the calling thread is not prepared");
  return *thread_state.client.get();
}

class Win32UiaThreadScope final : public platform::UiaThreadScope {
 public:
  Win32UiaThreadScope() {
    if (thread_state.depth == 0) {
      const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) fail("CoInitializeEx", hr);
      thread_state.com_initialised = SUCCEEDED(hr);
      ComPtr<IUIAutomation> client;
      const HRESULT created = ::CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_IUIAutomation, client.put_void());
      if (FAILED(created)) {
        if (thread_state.com_initialised) ::CoUninitialize();
        thread_state.com_initialised = false;
        fail("CoCreateInstance(CUIAutomation)", created);
      }
      thread_state.client = std::move(client);
    }
    ++thread_state.depth;
  }

  ~Win32UiaThreadScope() override {
    if (--thread_state.depth > 0) return;
    thread_state.client = ComPtr<IUIAutomation>();
    if (thread_state.com_initialised) ::CoUninitialize();
    thread_state.com_initialised = false;
  }

  Win32UiaThreadScope(const Win32UiaThreadScope&) = delete;
  Win32UiaThreadScope& operator=(const Win32UiaThreadScope&) = delete;
};

// Owns a VARIANT and clears it at the end of a scope.
struct ScopedVariant {
  VARIANT v;
  ScopedVariant() { ::VariantInit(&v); }
  ~ScopedVariant() { ::VariantClear(&v); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
};

ComPtr<IUIAutomationCondition> edit_named(IUIAutomation& client, std::string_view name) {
  ScopedVariant control_type;
  control_type.v.vt = VT_I4;
  control_type.v.lVal = UIA_EditControlTypeId;
  ScopedVariant name_value;
  name_value.v.vt = VT_BSTR;
  const std::wstring wide = to_wide(name);
  name_value.v.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!name_value.v.bstrVal) fail("SysAllocStringLen", E_OUTOFMEMORY);

  ComPtr<IUIAutomationCondition> is_edit, has_name, both;
  HRESULT hr =
      client.CreatePropertyCondition(UIA_ControlTypePropertyId, control_type.v, is_edit.put());
  if (FAILED(hr)) fail("CreatePropertyCondition(ControlType)", hr);
  hr = client.CreatePropertyCondition(UIA_NamePropertyId, name_value.v, has_name.put());
  if (FAILED(hr)) fail("CreatePropertyCondition(Name)", hr);
  hr = client.CreateAndCondition(is_edit.get(), has_name.get(), both.put());
  if (FAILED(hr)) fail("CreateAndCondition", hr);
  return both;
}

class Win32UiaElement final : public platform::UiaElement {
 public:
  explicit Win32UiaElement(ComPtr<IUIAutomationElement> element) : element_(std::move(element)) {}

  std::unique_ptr<platform::UiaElement> find_first_edit(std::string_view name,
                                                        std::chrono::milliseconds limit) override {
    const auto condition = edit_named(thread_client(), name);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      ComPtr<IUIAutomationElement> found;
      const HRESULT hr = element_->FindFirst(TreeScope_Descendants, condition.get(), found.put());
      if (FAILED(hr)) fail("FindFirst", hr);
      if (found) return std::make_unique<Win32UiaElement>(std::move(found));
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return nullptr;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(SEARCH_RETRY_INTERVAL, deadline - now));
    }
  }

  std::string value() override {
    ComPtr<IUIAutomationValuePattern> pattern;
    HRESULT hr = element_->GetCurrentPatternAs(UIA_ValuePatternId, IID_IUIAutomationValuePattern,
                                               pattern.put_void());
    if (FAILED(hr)) fail("GetCurrentPatternAs(Value)", hr);
    if (!pattern) throw std::runtime_error("UI Automation: the element has no Value pattern");
    BSTR text = nullptr;
    hr = pattern->get_CurrentValue(&text);
    if (FAILED(hr)) fail("get_CurrentValue", hr);
    std::string out = text ? to_utf8(std::wstring_view(text, ::SysStringLen(text))) : "";
    ::SysFreeString(text);
    return out;
  }

 private:
  ComPtr<IUIAutomationElement> element_;
};

class Win32UiAutomationPort final : public platform::UiAutomationPort {
 public:
  std::unique_ptr<platform::UiaThreadScope> prepare_thread() override {
    return std::make_unique<Win32UiaThreadScope>();
  }

  std::unique_ptr<platform::UiaElement> element_from_window(
      platform::WindowHandle window) override {
    ComPtr<IUIAutomationElement> element;
    const HRESULT hr =
        thread_client().ElementFromHandle(reinterpret_cast<HWND>(window), element.put());
    if (FAILED(hr)) fail("ElementFromHandle", hr);
    if (!element) return nullptr;
    return std::make_unique<Win32UiaElement>(std::move(element));
  }
};

}  // namespace

std::unique_ptr<platform::UiAutomationPort> make_ui_automation_port() {
  return std::make_unique<Win32UiAutomationPort>();
}

}  // namespace orvane::win32
