#pragma once

// Kofax Power PDF ("PowerPDF.App"): the running instance only; its document object is the DDDoc
// and its page view the DVPageView.

#include "app/com_handlers/pdf_viewer.h"

namespace orvane {

class KofaxComHandler final : public ViewerComHandler {
 public:
  explicit KofaxComHandler(std::shared_ptr<PdfContentCache> contents,
                           AutomationRuntime& runtime = automation_runtime(),
                           Logger& log = com_logger());
};

}  // namespace orvane
