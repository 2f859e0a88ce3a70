#pragma once

// Foxit PDF Editor ("FoxitPhantomPDF.Application"): the running instance only.

#include "app/com_handlers/pdf_viewer.h"

namespace orvane {

class FoxitComHandler final : public ViewerComHandler {
 public:
  FoxitComHandler(std::shared_ptr<PdfContentCache> contents, AutomationRuntime& runtime,
                  Logger& log);
};

}  // namespace orvane
