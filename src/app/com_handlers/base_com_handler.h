#pragma once

#include <optional>
#include <set>
#include <string>

#include "app/com_handlers/com_handler.h"
#include "logs/custom_logger.h"
#include "platform/automation.h"
#include "utils/json_text.h"

namespace orvane {

// Base of every reader in the content worker: attaches to the running application by its ProgID,
// makes sure an Office document application is the instance the user sees, and lets the concrete
// reader turn the active document into its props record (in the record's JSON form).
class BaseComHandler : public ComHandler {
 public:
  // `file_extensions`: lower-case extensions without the dot of the documents the application
  // opens; when not empty, a hidden instance is replaced by a visible one found through the
  // running object table. `dispatch_fallback`: create the object from the ProgID when no
  // instance is registered as running.
  BaseComHandler(std::string prog_id, std::set<std::string> file_extensions, bool dispatch_fallback,
                 AutomationRuntime& runtime, Logger& log);

  // "get_content" with the optional named argument "init_com" (default true).
  std::optional<Json> call(const std::string& action, const Json& args) override;

  // The reader's props record, or nothing; never throws.
  std::optional<Json> get_content(bool init_com = true);

 protected:
  // A visible application object found through the documents of the running object table, or an
  // empty handle.
  AutoObject _find_visible_application();

  // Called only while application_object is set: the active document object (document,
  // workbook, presentation, mail item, viewer document), or an empty handle; may throw.
  virtual AutoObject _get_active_object() = 0;
  // That object as the reader's props record, or nothing; may throw.
  virtual std::optional<Json> _read_active_object(const AutoObject& obj) = 0;

  AutomationRuntime& runtime() { return runtime_; }
  Logger& log() { return log_; }

  const std::string prog_id;
  const std::set<std::string> _file_extensions;
  const bool _dispatch_fallback;
  // The application object last attached to; kept between requests for the worker's lifetime.
  AutoObject application_object;

 private:
  bool attach();

  AutomationRuntime& runtime_;
  Logger& log_;
};

}  // namespace orvane
