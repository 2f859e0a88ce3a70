#pragma once

// Where the program finds the PDF reader (app/com_handlers/pdf_reader_entry.h). On Windows it is
// part of the program image. Elsewhere it is the module orvane_pdf.so, loaded by the first PDF the
// content worker reads, so that the main process never maps the PDF and image libraries although
// the worker runs the same program image.

#include <filesystem>
#include <vector>

namespace orvane {
struct PdfReaderEntry;
}

namespace orvane::platform {

// The PDF reader's entry, loaded at the first call and kept for the process. Throws
// std::runtime_error naming what failed when it cannot be loaded; the next call tries again.
const PdfReaderEntry& pdf_reader_entry();

// The files tried, in order: the module beside the program, then (development builds) the one in
// the build directory. Empty on Windows.
std::vector<std::filesystem::path> pdf_module_candidates();

// The entry of the first of `candidates` that loads and exports an entry of this build. Throws
// std::runtime_error with every candidate's failure otherwise.
const PdfReaderEntry& load_pdf_reader_entry(const std::vector<std::filesystem::path>& candidates);

}  // namespace orvane::platform
