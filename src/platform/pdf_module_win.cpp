// A Windows program holds the PDF reader itself: its libraries are linked in statically, so there
// is nothing to load.
#include "platform/pdf_module.h"

#include <stdexcept>

#include "app/com_handlers/pdf_reader_entry.h"

namespace orvane::platform {

const PdfReaderEntry& pdf_reader_entry() {
  return *orvane_pdf_reader_entry();
}

std::vector<std::filesystem::path> pdf_module_candidates() {
  return {};
}

const PdfReaderEntry& load_pdf_reader_entry(const std::vector<std::filesystem::path>&) {
  return pdf_reader_entry();
}

}  // namespace orvane::platform
