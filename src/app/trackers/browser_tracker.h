#pragma once

// Time on web pages in Chrome, Edge and Firefox: each sample reads the foreground window's address
// bar through UI Automation and its title through the window manager. An entry lasts as long as the
// address stays the same.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "app/trackers/exclusions.h"
#include "platform/platform.h"

namespace orvane {

class BrowserTracker final : public BaseWindowTracker<BrowserEntry> {
 public:
  // The longest one address-bar search may take, for each name tried.
  static constexpr std::chrono::milliseconds ADDRESS_BAR_SEARCH_LIMIT{1000};

  explicit BrowserTracker(
      const TrackerProps& props, TrackerServices services = {},
      platform::WindowsPort& windows = platform::windows_port(),
      platform::UiAutomationPort& ui_automation = platform::ui_automation_port(),
      std::vector<std::string> excluded_sites = {});

  // The base loop, with the thread prepared for UI Automation for exactly its length.
  void track() override;

  // A new entry whenever the address text changes (case-sensitive).
  bool significant_change(BrowserEntry& curr_entry, BrowserEntry& prev_entry) override;
  BrowserEntry create_entry(const std::string& start_time) override;

  // The browser is read through its window, never through the content worker.
  template <class Props>
  [[noreturn]] Props get_doc_content() {
    throw std::logic_error("BrowserTracker.get_doc_content is not implemented");
  }

  // The UI Automation names of the address bar for a process (looked up lower-cased), in the order
  // they are tried.
  static const std::vector<std::string>& _address_bar_names(std::string_view process_name);
  // The window-title endings the browsers add, in the order they are tried.
  static const std::vector<std::string>& _browser_suffixes();
  // The title without the first of _browser_suffixes() it ends with.
  static std::string _strip_browser_suffix(const std::string& title);
  // The authority of the address ("https://" is put in front when it has no "://"), as written.
  static std::string _get_domain(const std::string& url);
  static std::string _get_domain_display_name(const std::string& domain);
  // Whether the browser marks the window as a private one in its title (with or without the
  // browser's suffix): Edge's "[InPrivate]", Firefox's "Mozilla Firefox Private Browsing" or
  // "Mozilla Firefox (Private Browsing)" at the end. Chrome's incognito windows have no mark.
  static bool _is_private_window(std::string_view process_name, std::string_view title);

 private:
  std::string _get_url();
  std::string _get_page_title();
  // A sample of something never recorded: only the process, marked excluded.
  BrowserEntry excluded_entry(const std::string& start_time);

  platform::WindowsPort& windows_;
  platform::UiAutomationPort& ui_automation_;
  Exclusions exclusions_;
};

}  // namespace orvane
