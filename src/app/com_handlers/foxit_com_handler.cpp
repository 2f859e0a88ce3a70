#include "app/com_handlers/foxit_com_handler.h"

namespace orvane {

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

}  // namespace orvane
