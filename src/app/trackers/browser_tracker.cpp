#include "app/trackers/browser_tracker.h"

#include <cctype>
#include <memory>

#include "logs/custom_logger.h"
#include "utils/text_folding.h"

namespace orvane {
namespace {

// A URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

BrowserTracker::BrowserTracker(const TrackerProps& props, TrackerServices services,
                               platform::WindowsPort& windows,
                               platform::UiAutomationPort& ui_automation,
                               std::vector<std::string> excluded_sites)
    : BaseWindowTracker(props, services), windows_(windows), ui_automation_(ui_automation) {
  exclusions_.sites = std::move(excluded_sites);
}

const std::vector<std::string>& BrowserTracker::_address_bar_names(std::string_view process_name) {
  static const std::vector<std::string> chromium = {"Address and search bar"};
  static const std::vector<std::string> firefox = {"Search with Google or enter address",
                                                   "Enter Search or Address"};
  const std::string name = to_lower_utf8(process_name);
  if (name == "firefox.exe") return firefox;
  // "chrome.exe", "msedge.exe" and any other browser.
  return chromium;
}

const std::vector<std::string>& BrowserTracker::_browser_suffixes() {
  // Edge puts a zero-width space (U+200B) between "Microsoft" and "Edge" in some versions.
  static const std::vector<std::string> suffixes = {" - Google Chrome", " - Microsoft\u200B Edge",
                                                    " - Microsoft Edge", " - Mozilla Firefox"};
  return suffixes;
}

std::string BrowserTracker::_strip_browser_suffix(const std::string& title) {
  for (const auto& suffix : _browser_suffixes()) {
    if (title.ends_with(suffix)) return title.substr(0, title.size() - suffix.size());
  }
  return title;
}

std::string BrowserTracker::_get_domain(const std::string& url) {
  if (url.empty()) return {};
  std::string_view rest = url;
  const std::string prefixed = "https://" + url;
  if (url.find("://") == std::string::npos) rest = prefixed;
  // An authority exists only right after "scheme:" and "//"; text like "example.com/?q=http://x"
  // has none.
  const auto colon = rest.find(':');
  if (colon != std::string_view::npos && is_scheme(rest.substr(0, colon))) {
    rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::string BrowserTracker::_get_domain_display_name(const std::string& domain) {
  if (to_lower_utf8(domain).find("vantrel") != std::string::npos) return "Vantrel";
  return {};
}

bool BrowserTracker::_is_private_window(std::string_view process_name, std::string_view title) {
  const std::string name = to_lower_utf8(process_name);
  if (name == "msedge.exe") return title.find("[InPrivate]") != std::string_view::npos;
  // Firefox names itself in the mark, which the suffix of its ordinary windows does not match.
  if (name == "firefox.exe")
    return title.ends_with("Firefox Private Browsing") ||
           title.ends_with("Firefox (Private Browsing)");
  return false;
}

void BrowserTracker::track() {
  std::unique_ptr<platform::UiaThreadScope> prepared;
  try {
    prepared = ui_automation_.prepare_thread();
  } catch (const std::exception& e) {
    // Titles can still be read; each sample then reports the automation failure itself.
    tracker_logger().error("Error preparing thread for UI Automation: %s", e.what());
  }
  BaseWindowTracker::track();
}

std::string BrowserTracker::_get_url() {
  try {
    const auto window = windows_.foreground_window();
    if (!window) return {};
    const auto element = ui_automation_.element_from_window(*window);
    if (!element) return {};
    for (const auto& name : _address_bar_names(process_name_)) {
      if (auto edit = element->find_first_edit(name, ADDRESS_BAR_SEARCH_LIMIT)) {
        return edit->value();
      }
    }
    return {};
  } catch (const std::exception& e) {
    tracker_logger().error("Error reading browser URL via UIA: %s", e.what());
  } catch (...) {
    tracker_logger().error("Error reading browser URL via UIA: %s", "unknown error");
  }
  return {};
}

std::string BrowserTracker::_get_page_title() {
  try {
    const auto window = windows_.foreground_window();
    if (!window) return {};
    return _strip_browser_suffix(windows_.window_title(*window));
  } catch (...) {
    return {};
  }
}

BrowserEntry BrowserTracker::excluded_entry(const std::string& start_time) {
  BrowserEntry entry(clock());
  entry.entry_id = to_lower_utf8(process_name_);
  entry.process_name = process_name_;
  entry.start_time = start_time;
  entry.excluded = true;
  return entry;
}

BrowserEntry BrowserTracker::create_entry(const std::string& start_time) {
  try {
    BrowserProps props;
    props.url = _get_url();
    props.domain = _get_domain(props.url);
    props.page_title = _get_page_title();
    // What was read of a private window or an excluded site goes nowhere, not even to the log.
    if (_is_private_window(process_name_, props.page_title)) {
      tracker_logger().debug("Private browsing window of %s is not recorded", process_name_);
      return excluded_entry(start_time);
    }
    if (exclusions_.excludes_site(props.domain)) {
      tracker_logger().debug("Excluded site in %s is not recorded", process_name_);
      return excluded_entry(start_time);
    }
    props.display_name = _get_domain_display_name(props.domain);

    BrowserEntry entry(props, clock());
    if (!props.domain.empty()) {
      entry.entry_id = to_lower_utf8(props.domain);
    } else if (!props.url.empty()) {
      entry.entry_id = to_lower_utf8(props.url);
    } else {
      entry.entry_id = to_lower_utf8(process_name_);
    }
    entry.process_name = process_name_;
    entry.start_time = start_time;
    return entry;
  } catch (const std::exception& e) {
    tracker_logger().error("Error creating BrowserEntry: %s", e.what());
  } catch (...) {
    tracker_logger().error("Error creating BrowserEntry: %s", "unknown error");
  }
  BrowserEntry fallback(clock());
  fallback.entry_id = to_lower_utf8(process_name_);
  fallback.process_name = process_name_;
  fallback.start_time = start_time;
  return fallback;
}

bool BrowserTracker::significant_change(BrowserEntry& curr_entry, BrowserEntry& prev_entry) {
  return curr_entry.url != prev_entry.url;
}

}  // namespace orvane
