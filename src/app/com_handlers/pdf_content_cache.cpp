#include "app/com_handlers/pdf_content_cache.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/com_handlers/pdf_reader_entry.h"
#include "platform/document_path.h"
#include "platform/pdf_module.h"

namespace orvane {

PdfProps read_through(const std::function<const PdfReaderEntry&()>& entry_of,
                      const std::string& doc_path, Logger& log) {
  const PdfReaderEntry* entry = nullptr;
  try {
    entry = &entry_of();
  } catch (const std::exception& e) {
    log.error("The PDF reader is not available: %s", e.what());
    PdfProps props;
    props.doc_path = doc_path;
    return props;
  }
  return entry->get_pdf_content(doc_path, log);
}

PdfProps read_through_pdf_reader_entry(const std::string& doc_path, Logger& log) {
  return read_through(platform::pdf_reader_entry, doc_path, log);
}

PdfProps PdfContentCache::read(const std::string& doc_path) {
  const std::filesystem::path file = platform::local_document_path(doc_path);
  const std::optional<platform::FileVersion> before = platform::file_version(file);
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now().time_since_epoch()).count();
  const bool settled =
      before && now_ns - before->changed_ns >=
                    std::chrono::duration_cast<std::chrono::nanoseconds>(SETTLE_TIME).count();
  {
    std::lock_guard lock(mutex_);
    auto it = items_.find(doc_path);
    if (it != items_.end()) {
      if (settled && it->second.version == *before) {
        it->second.last_use = ++uses_;
        return it->second.props;
      }
      items_.erase(it);
    }
  }
  PdfProps props = reader_(doc_path, log_);
  // Kept only when the file stayed the same version throughout the read.
  if (before && platform::file_version(file) == before) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= MAX_FILES) {
      auto oldest = std::min_element(
          items_.begin(), items_.end(),
          [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
      items_.erase(oldest);
    }
    items_[doc_path] = Item{*before, props, ++uses_};
  }
  return props;
}

std::size_t PdfContentCache::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace orvane
