#include "app/com_handlers/pdf_reader_entry.h"

#include "app/com_handlers/pdf_reader.h"

extern "C" const orvane::PdfReaderEntry* orvane_pdf_reader_entry() {
  static const orvane::PdfReaderEntry entry{orvane::PDF_READER_ENTRY_VERSION,
                                            &orvane::get_pdf_content};
  return &entry;
}
