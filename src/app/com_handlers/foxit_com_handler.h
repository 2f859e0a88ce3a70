#pragma once

// Foxit PDF Editor ("FoxitPhantomPDF.Application"): the running instance only.

#include "app/com_handlers/pdf_viewer.h"

namespace orvane {

class FoxitComHandler final : public ViewerComHandler {
 public:
  explicit FoxitComHandler(std::shared_ptr<PdfContentCache> contents,
                           AutomationRuntime& runtime = automation_runtime(),
                           Logger& log = com_logger());
};

}  // namespace orvane
