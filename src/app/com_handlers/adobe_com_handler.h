#pragma once

// Adobe Acrobat ("AcroExch.App"): the active view document, its PDDoc, the file behind it and the
// page shown. Created from the ProgID when no instance is registered as running. Failures of the
// document object and of the path end the read; a file that cannot be read, or page information
// that cannot be had, leaves those fields empty.

#include <memory>

#include "app/com_handlers/pdf_viewer.h"

namespace orvane {

class AdobeComHandler final : public BaseComHandler {
 public:
  AdobeComHandler(std::shared_ptr<PdfContentCache> contents, AutomationRuntime& runtime,
                  Logger& log);

 protected:
  AutoObject _get_active_object() override;
  std::optional<Json> _read_active_object(const AutoObject& av_doc) override;
  std::string _get_doc_path(const AutoObject& pd_doc);

 private:
  std::shared_ptr<PdfContentCache> contents_;
};

}  // namespace orvane
