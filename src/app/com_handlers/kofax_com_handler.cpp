#include "app/com_handlers/kofax_com_handler.h"

namespace orvane {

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
