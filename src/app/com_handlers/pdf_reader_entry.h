#pragma once

// What the PDF reader offers the program across the boundary of its module: one table of
// functions, looked up by the name orvane_pdf_reader_entry. Program and module are built together;
// `version` tells a module of another build from one of this.

#include <string>

#include "app/entry.h"
#include "logs/custom_logger.h"

namespace orvane {

inline constexpr int PDF_READER_ENTRY_VERSION = 1;

struct PdfReaderEntry {
  int version = PDF_READER_ENTRY_VERSION;
  // get_pdf_content (pdf_reader.h).
  PdfProps (*get_pdf_content)(const std::string& doc_path, Logger& log) = nullptr;
};

}  // namespace orvane

extern "C" const orvane::PdfReaderEntry* orvane_pdf_reader_entry();
