#pragma once

// What the three PDF viewer readers share: the path rule that turns a viewer's device-independent
// path into a Windows path, and the reading pattern of Foxit PDF Editor and Kofax Power PDF (the
// Acrobat reader has its own, adobe_com_handler.h). A viewer is asked only which document is
// active, where its file lies and which page is shown; the file is read by the PDF content reader.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/com_handlers/base_com_handler.h"
#include "app/com_handlers/pdf_content_cache.h"

namespace orvane {

// Steps 3 to 5 of the path rule: /C/Users/Me/Report.pdf -> C:\Users\Me\Report.pdf,
// //server/share/Report.pdf -> \\server\share\Report.pdf; separators collapse and "." and ".."
// segments are resolved as Windows resolves them. An empty path stays empty.
std::string windows_path_from_viewer(std::string_view path);

// The path rule (_get_doc_path): the document's JavaScript object's `path`, as a Windows path.
// Throws `no_js_object` when GetJSObject gives nothing and `no_path` when the object has no path
// property; any other failure of the calls propagates.
std::string viewer_doc_path(const AutoObject& document, const std::string& no_js_object,
                            const std::string& no_path);

// The texts and members by which Foxit and Power PDF differ.
struct ViewerTraits {
  std::string prog_id;
  std::string name;              // "Foxit", "Kofax": in the log lines
  std::string document_member;   // "GetPDDoc", "GetDDDoc"
  std::string page_view_member;  // "GetAVPageView", "GetDVPageView"
  std::string no_document;       // "No Foxit PDDoc found."
  std::string no_js_object;      // "No JavaScript object found."
  std::string no_path;           // "No path attribute found for pdf"
  bool log_application = false;  // "Foxit application object: ..." before GetActiveDoc
  bool log_path = false;         // "Kofax doc path: ..." after the path
};

// Foxit and Power PDF: any failure other than the page information ends the read; the record is
// the content reader's own, with the page fields filled in.
class ViewerComHandler : public BaseComHandler {
 public:
  ViewerComHandler(ViewerTraits traits, std::shared_ptr<PdfContentCache> contents,
                   AutomationRuntime& runtime, Logger& log);

 protected:
  AutoObject _get_active_object() override;
  std::optional<Json> _read_active_object(const AutoObject& view_document) override;
  std::string _get_doc_path(const AutoObject& document);

 private:
  const ViewerTraits traits_;
  std::shared_ptr<PdfContentCache> contents_;
};

// Foxit PDF Editor ("FoxitPhantomPDF.Application"): the running instance only.
class FoxitComHandler final : public ViewerComHandler {
 public:
  FoxitComHandler(std::shared_ptr<PdfContentCache> contents, AutomationRuntime& runtime,
                  Logger& log);
};

// Kofax Power PDF ("PowerPDF.App"): the running instance only; its document object is the DDDoc
// and its page view the DVPageView.
class KofaxComHandler final : public ViewerComHandler {
 public:
  KofaxComHandler(std::shared_ptr<PdfContentCache> contents, AutomationRuntime& runtime,
                  Logger& log);
};

}  // namespace orvane
