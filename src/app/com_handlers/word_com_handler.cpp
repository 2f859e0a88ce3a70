#include "app/com_handlers/word_com_handler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/com_handlers/office_document.h"
#include "app/entry.h"
#include "utils/text_folding.h"
#include "utils/trim.h"

namespace orvane {
namespace {

constexpr const char* kProperties = "BuiltInDocumentProperties";

// Every member of every section's Headers (or Footers) collection, trimmed, joined by single
// blanks; empty members take part, so blanks can repeat.
std::string section_texts(const AutoObject& doc, std::int64_t sections, const char* collection) {
  std::string joined;
  bool first = true;
  for (std::int64_t i = 1; i <= sections; ++i) {
    const AutoValue section = doc.get("Sections").item({AutoValue(i)});
    for (const AutoValue& member : section.get(collection).enumerate()) {
      if (!first) joined += ' ';
      joined += trim(member.get("Range").get("Text").as_text());
      first = false;
    }
  }
  return joined;
}

}  // namespace

WordComHandler::WordComHandler(AutomationRuntime& runtime, Logger& log)
    : BaseComHandler("Word.Application", {"doc", "dot", "rtf", "docm", "docx", "dotm", "dotx"},
                     false, runtime, log) {}

AutoObject WordComHandler::_get_active_object() {
  std::string first_message;
  try {
    const AutoValue doc = application_object.get("ActiveDocument");
    if (!doc.is_object()) throw AutomationError("ActiveDocument returned None");
    doc.get("FullName");
    return doc.as_object();
  } catch (const std::exception& e) {
    first_message = e.what();
  }

  // A document opened in Protected View is not the active document; its window holds it.
  try {
    const AutoValue window = application_object.get("ActiveProtectedViewWindow");
    if (window.is_object()) {
      const AutoValue doc = window.get("Document");
      return doc.is_object() ? doc.as_object() : AutoObject();
    }
  } catch (const std::exception&) {
  }
  try {
    const AutoValue windows = application_object.get("ProtectedViewWindows");
    if (windows.get("Count").as_int() > 0) {
      const AutoValue doc = windows.item({AutoValue(1)}).get("Document");
      return doc.is_object() ? doc.as_object() : AutoObject();
    }
  } catch (const std::exception& e) {
    throw std::runtime_error("Error getting active Word document: " + first_message + "; " +
                             e.what());
  }
  throw std::runtime_error("No active Word document found: " + first_message);
}

std::optional<Json> WordComHandler::_read_active_object(const AutoObject& doc) {
  WordProps props;

  try {
    props.doc_path = doc.get("FullName").as_text();
  } catch (const std::exception& e) {
    log().error("[WORD-DIAG] _read: FullName failed: %s", e.what());
  }

  // In this order: a creation date that cannot be read leaves page_count and title as they are.
  try {
    props.creation_date = creation_date_text(document_property(doc, kProperties, "Creation Date"));
    const AutoValue pages = document_property(doc, kProperties, "Number of pages");
    props.page_count = pages.is_empty() ? 1 : static_cast<int>(pages.as_int());
    props.title = text_property(document_property(doc, kProperties, "Title"));
  } catch (const std::exception& e) {
    log().error("[WORD-DIAG] _read: BuiltInDocumentProperties failed: %s", e.what());
  }

  if (props.title.empty()) {
    try {
      props.title = name_without_extension(doc.get("Name").as_text());
    } catch (const std::exception&) {
    }
  }

  // Only the first positions are asked for, so a long document is never copied whole.
  try {
    const std::int64_t end = doc.get("Content").get("End").as_int();
    const AutoValue range =
        doc.call("Range", {AutoValue(0), AutoValue(std::min(end, WORD_CONTENT_LIMIT))});
    const AutoValue text = range.get("Text");
    props.content_len = end;
    props.content = fold_to_ascii(text.as_text());
  } catch (const std::exception& e) {
    log().error("Error getting content from Word document: %s", e.what());
  }

  try {
    const std::int64_t sections = doc.get("Sections").get("Count").as_int();
    if (sections != 0) {
      props.headers = section_texts(doc, sections, "Headers");
      props.footers = section_texts(doc, sections, "Footers");
    }
  } catch (const std::exception& e) {
    log().error("Error getting headers/footers from Word document: %s", e.what());
  }

  return props.to_json();
}

}  // namespace orvane
