#include "app/com_handlers/pdf_viewer.h"

#include <stdexcept>
#include <vector>

namespace orvane {
namespace {

// DISP_E_UNKNOWNNAME: the object has no member of that name.
constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006);

bool is_separator(char c) {
  return c == '\\';
}

}  // namespace

std::string windows_path_from_viewer(std::string_view path) {
  if (path.empty()) return {};
  std::string p(path);
  for (char& c : p)
    if (c == '/') c = '\\';

  // The drive part: \\server\share of a network path, or a drive letter and colon.
  std::string drive;
  std::string rest = p;
  if (p.size() > 2 && p[0] == '\\' && p[1] == '\\' && !is_separator(p[2])) {
    auto server_end = p.find('\\', 2);
    auto share_end =
        server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
    if (share_end == std::string::npos) share_end = p.size();
    drive = p.substr(0, share_end);
    rest = p.substr(share_end);
  } else if (p.size() >= 2 && p[1] == ':') {
    drive = p.substr(0, 2);
    rest = p.substr(2);
  }

  const bool rooted = !rest.empty() && rest[0] == '\\';
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= rest.size()) {
    auto next = rest.find('\\', at);
    if (next == std::string::npos) next = rest.size();
    std::string segment = rest.substr(at, next - at);
    at = next + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(segment);
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string normal = drive;
  if (rooted) normal += '\\';
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) normal += '\\';
    normal += segments[i];
  }
  if (normal.empty()) normal.push_back('.');

  if (normal.rfind("\\\\", 0) == 0) return normal;

  // A device-independent path names the drive as its first segment.
  const auto first = normal.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  std::string out = normal.substr(first);
  const auto cut = out.find('\\');
  std::string head = out.substr(0, cut);
  if (head.empty() || head.back() != ':') head += ':';
  if (cut != std::string::npos) head.append(out, cut, std::string::npos);
  return head;
}

std::string viewer_doc_path(const AutoObject& document, const std::string& no_js_object,
                            const std::string& no_path) {
  AutoValue js = document.call("GetJSObject");
  if (!js.is_object()) throw std::runtime_error(no_js_object);
  AutoValue path;
  try {
    path = js.get("path");
  } catch (const AutomationError& e) {
    if (e.code() == kUnknownName) throw std::runtime_error(no_path);
    throw;
  }
  return windows_path_from_viewer(path.kind() == AutoValue::Kind::text ? path.as_text() : "");
}

ViewerComHandler::ViewerComHandler(ViewerTraits traits, std::shared_ptr<PdfContentCache> contents,
                                   AutomationRuntime& runtime, Logger& log)
    : BaseComHandler(traits.prog_id, {}, false, runtime, log),
      traits_(std::move(traits)),
      contents_(std::move(contents)) {}

AutoObject ViewerComHandler::_get_active_object() {
  if (traits_.log_application)
    log().debug(traits_.name + " application object: " + application_object.description());
  AutoValue doc;
  try {
    doc = application_object.call("GetActiveDoc");
  } catch (const std::exception& e) {
    throw std::runtime_error("Error getting active " + traits_.name + " document: " + e.what());
  }
  return doc.is_object() ? doc.as_object() : AutoObject();
}

std::string ViewerComHandler::_get_doc_path(const AutoObject& document) {
  return viewer_doc_path(document, traits_.no_js_object, traits_.no_path);
}

std::optional<Json> ViewerComHandler::_read_active_object(const AutoObject& view_document) {
  try {
    AutoValue document = view_document.call(traits_.document_member);
    if (!document.is_object()) throw std::runtime_error(traits_.no_document);
    const std::string path = _get_doc_path(document.as_object());
    if (path.empty()) throw std::runtime_error("Path not found for " + traits_.name + " document.");
    if (traits_.log_path) log().debug(traits_.name + " doc path: " + path);
    PdfProps props = contents_->read(path);
    try {
      props.page_count = static_cast<int>(document.call("GetNumPages").as_int());
      props.first_page = 1;
      props.last_page = props.page_count;
      props.current_page = static_cast<int>(
          view_document.call(traits_.page_view_member).call("GetPageNum").as_int() + 1);
    } catch (const std::exception& e) {
      log().warning("Error getting page number info from " + traits_.name + " doc: " + e.what());
    }
    return props.to_json();
  } catch (const std::exception& e) {
    log().error("Error reading " + traits_.name + " document: " + e.what());
    return std::nullopt;
  }
}

// The two viewers differ only in their names, members and texts.
FoxitComHandler::FoxitComHandler(std::shared_ptr<PdfContentCache> contents,
                                 AutomationRuntime& runtime, Logger& log)
    : ViewerComHandler(
          ViewerTraits{
              .prog_id = "FoxitPhantomPDF.Application",
              .name = "Foxit",
              .document_member = "GetPDDoc",
              .page_view_member = "GetAVPageView",
              .no_document = "No Foxit PDDoc found.",
              .no_js_object = "No JavaScript object found.",
              .no_path = "No path attribute found for pdf",
              .log_application = true,
              .log_path = false,
          },
          std::move(contents), runtime, log) {}

KofaxComHandler::KofaxComHandler(std::shared_ptr<PdfContentCache> contents,
                                 AutomationRuntime& runtime, Logger& log)
    : ViewerComHandler(
          ViewerTraits{
              .prog_id = "PowerPDF.App",
              .name = "Kofax",
              .document_member = "GetDDDoc",
              .page_view_member = "GetDVPageView",
              .no_document = "No Kofax DDDoc found.",
              .no_js_object = "No Javascript object found.",
              .no_path = "No path attribute found on JSObject.",
              .log_application = false,
              .log_path = true,
          },
          std::move(contents), runtime, log) {}

}  // namespace orvane
