#pragma once

// The PDF content reader: the text, the document information and, for documents without text, a
// few images of a PDF file, read from the file itself. The viewer readers only find out which file
// is shown; this reader does the rest. It runs in the content worker.
//
// Three libraries do the work: poppler reads the whole-document text with physical layout (the
// primary path); qpdf gives the raw document-information bytes, repairs a damaged file for the
// fall-back path and hands out page resources and image streams; libvips decodes, resamples and
// writes PNG.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "app/entry.h"
#include "logs/custom_logger.h"
#include "platform/file_version.h"
#include "utils/clock.h"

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

// The last record read per file, so that a sample of an unchanged file does not open it again.
// A record is served only for the same path and the same version of the file, and only once that
// version has settled: a file system stamps times from a coarse clock, so a rewrite of the same
// size within one tick would look alike; a version changed less than SETTLE_TIME ago is read again.
//
// At most MAX_FILES records are kept; the one used longest ago makes room for a new one.
class PdfContentCache {
 public:
  static constexpr std::chrono::milliseconds SETTLE_TIME{2500};
  static constexpr std::size_t MAX_FILES = 32;

  explicit PdfContentCache(const Clock& clock = system_clock(), Logger& log = com_logger())
      : clock_(clock), log_(log) {}

  // get_pdf_content(path), or the record it gave last time for this version of the file.
  PdfProps read(const std::string& doc_path);

  // Number of files remembered.
  std::size_t size() const;

 private:
  struct Item {
    platform::FileVersion version;
    PdfProps props;
    std::uint64_t last_use = 0;
  };

  const Clock& clock_;
  Logger& log_;
  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::uint64_t uses_ = 0;
};

}  // namespace orvane
