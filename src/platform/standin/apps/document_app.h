#pragma once

// A small generic document application: instances with a visibility, open documents with a full
// name, a text and named properties, and an active document. It is the model that the COM handler
// base is exercised on, and the pattern the application models follow.
//
// Instance state: {"id", "visible" (default true), "name", "documents": [...],
//                  "active_document" (a document id; null for none; absent: the first document)}
// Document state: {"id" (default: the full name), "full_name", "name" (default: the last path
//                  segment of the full name), "text", "properties": {name: value},
//                  "rot" (false keeps it out of the running object table),
//                  "rot_name" (the moniker's display name when it is not the full name)}

#include <memory>
#include <string>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* DOCUMENT_APP_MODEL = "document_app";

std::shared_ptr<const AppModel> make_document_app_model();

// A document's id: its "id", else its "full_name".
std::string document_id_of(const Json& document);
// The document of an instance with this id, or null.
const Json* find_document(const Json& instance, const std::string& document_id);

}  // namespace orvane::standin
