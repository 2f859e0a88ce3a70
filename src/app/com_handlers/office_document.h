#pragma once

// What the Office readers (Word, Excel, PowerPoint) read alike from a document object: its
// built-in document properties and its name.

#include <string>
#include <string_view>

#include "platform/automation.h"

namespace orvane {

// `doc.<collection>(name).Value`: the collection is BuiltInDocumentProperties in Word and
// PowerPoint, BuiltinDocumentProperties in Excel. Throws what the application throws.
AutoValue document_property(const AutoObject& doc, const std::string& collection,
                            const std::string& name);

// A creation-date property as text: a date-time becomes its ISO 8601 text (with the value's UTC
// offset when it carries one), an empty value empty text, a text passes unchanged; any other kind
// throws AutomationError.
std::string creation_date_text(const AutoValue& value);

// A text property: empty text for an empty value; any other kind than text throws.
std::string text_property(const AutoValue& value);

// The name without its extension: "Memo.docx" -> "Memo", "Document1" -> "Document1",
// "archive.tar.gz" -> "archive.tar", ".profile" -> ".profile" (a leading dot starts no extension).
std::string name_without_extension(std::string_view name);

}  // namespace orvane
