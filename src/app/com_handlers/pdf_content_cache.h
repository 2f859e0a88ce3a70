#pragma once

// The PDF records of the content worker's viewer readers, read through the PDF reader
// (pdf_reader.h) and kept while their files stay the same.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "app/entry.h"
#include "logs/custom_logger.h"
#include "platform/file_version.h"
#include "utils/clock.h"

namespace orvane {

struct PdfReaderEntry;

// get_pdf_content(doc_path, log) through the PDF reader's entry that `entry` gives. When it throws
// (the reader cannot be reached), logs "The PDF reader is not available: <why>" and gives a record
// with the path alone; never throws itself.
PdfProps read_through(const std::function<const PdfReaderEntry&()>& entry,
                      const std::string& doc_path, Logger& log);
// read_through the process's PDF reader entry (platform/pdf_module.h).
PdfProps read_through_pdf_reader_entry(const std::string& doc_path, Logger& log);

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

  // How a file is read: get_pdf_content through the PDF reader's entry, unless a test says
  // otherwise.
  using Reader = std::function<PdfProps(const std::string& doc_path, Logger& log)>;

  explicit PdfContentCache(const Clock& clock = system_clock(), Logger& log = com_logger(),
                           Reader reader = read_through_pdf_reader_entry)
      : clock_(clock), log_(log), reader_(std::move(reader)) {}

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
  Reader reader_;
  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::uint64_t uses_ = 0;
};

}  // namespace orvane
