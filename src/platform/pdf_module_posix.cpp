#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "app/com_handlers/pdf_reader_entry.h"
#include "platform/pdf_module.h"
#include "platform/process_info.h"

namespace orvane::platform {
namespace {

constexpr const char* kModuleName = "orvane_pdf.so";
constexpr const char* kEntryName = "orvane_pdf_reader_entry";

// The module's entry, or the reason it has none. A module that loaded stays loaded.
const PdfReaderEntry* try_load(const std::filesystem::path& file, std::string& why) {
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = ::dlerror();
    why = error ? error : "cannot be loaded";
    return nullptr;
  }
  using EntryFunction = const PdfReaderEntry* (*)();
  const auto function = reinterpret_cast<EntryFunction>(::dlsym(module, kEntryName));
  const PdfReaderEntry* entry = function ? function() : nullptr;
  if (!entry || entry->version != PDF_READER_ENTRY_VERSION || !entry->get_pdf_content) {
    why = file.string() + ": no PDF reader entry of this build";
    ::dlclose(module);
    return nullptr;
  }
  return entry;
}

}  // namespace

std::vector<std::filesystem::path> pdf_module_candidates() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  try {
    files.push_back(executable_path().parent_path() / kModuleName);
  } catch (const std::runtime_error&) {
    // Without the program's own folder, only a development build's module is left.
  }
#ifdef ORVANE_MODULE_DIR
  const std::filesystem::path built = std::filesystem::path(ORVANE_MODULE_DIR) / kModuleName;
  if (files.empty() || !std::filesystem::equivalent(files.front(), built, ec))
    files.push_back(built);
#endif
  return files;
}

const PdfReaderEntry& load_pdf_reader_entry(const std::vector<std::filesystem::path>& candidates) {
  std::string failures;
  for (const auto& file : candidates) {
    std::string why;
    if (const PdfReaderEntry* entry = try_load(file, why)) return *entry;
    failures += (failures.empty() ? "" : "; ") + why;
  }
  throw std::runtime_error(failures.empty() ? std::string("no module to load") : failures);
}

const PdfReaderEntry& pdf_reader_entry() {
  // A failed load throws out of the initialisation, so the next call tries again.
  static const PdfReaderEntry& entry = load_pdf_reader_entry(pdf_module_candidates());
  return entry;
}

}  // namespace orvane::platform
