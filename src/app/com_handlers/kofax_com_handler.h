#pragma once

// Kofax Power PDF ("PowerPDF.App"): the running instance only; its document object is the DDDoc
// and its page view the DVPageView.

#include "app/com_handlers/pdf_viewer.h"

namespace orvane {

class KofaxComHandler final : public ViewerComHandler {
 public:
  KofaxComHandler(std::shared_ptr<PdfContentCache> contents, AutomationRuntime& runtime,
                  Logger& log);
};

}  // namespace orvane
