#pragma once

// The PDF content reader: the text, the document information and, for documents without text, a
// few images of a PDF file, read from the file itself. The viewer readers only find out which file
// is shown; this reader does the rest. It runs in the content worker.
//
// Three libraries do the work: poppler reads the whole-document text with physical layout (the
// primary path); qpdf gives the raw document-information bytes, repairs a damaged file for the
// fall-back path and hands out page resources and image streams; libvips decodes, resamples and
// writes PNG. On POSIX the program reaches it through a module the content worker loads
// (pdf_reader_entry.h); on Windows it is linked into the program.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "logs/custom_logger.h"

// Only the tests that build metadata values see qpdf's headers.
class QPDFObjectHandle;

namespace orvane {

// Limits of the image path and of the fall-back text path.
inline constexpr std::size_t PDF_MAX_IMAGES = 3;
inline constexpr double PDF_MAX_IMAGE_MB = 2.0;
inline constexpr double PDF_IMAGE_TARGET_SIDE = 1000.0;
inline constexpr std::size_t PDF_FALLBACK_TEXT_LIMIT = 20000;

// A PdfProps record for the file: content, images, metadata, title and creation date; the page
// fields keep their defaults. Never throws: every failure ends in a record with less in it.
PdfProps get_pdf_content(const std::string& doc_path, Logger& log = com_logger());

// One metadata value as text: FE FF strings as UTF-16BE, other strings as UTF-8 with invalid
// bytes dropped, dictionaries and arrays as their PDF text, names and numbers plainly, nothing as
// empty text.
std::string _safe_decode(QPDFObjectHandle value);

// Up to 3 images of a document without text, each reduced to at most 2 MiB of raw pixels and sent
// as base64 PNG. Never throws.
std::vector<DocImage> _extract_images(const std::string& doc_path, Logger& log = com_logger());

// The PNG of one image given as raw 8-bit pixels (rows top to bottom, no padding) of 1 (grey),
// 3 (RGB) or 4 (CMYK) channels, reduced as the image path reduces it: CMYK becomes RGB, an image
// above 2 MiB becomes grey, a grey image still above 2 MiB is resampled (Lanczos) so that its
// longer side is 1000 pixels. `size_mb` receives the estimate of the image as sent. Throws when
// the pixels do not fit the size. Exposed for the image benchmark.
std::string reduce_raw_image_to_png(const std::uint8_t* pixels, std::size_t length, int width,
                                    int height, int channels, double& size_mb);

}  // namespace orvane
