#pragma once

// Pieces the stand-in Office applications (Word, Excel, PowerPoint) share: locating a document
// node in an instance's state, the built-in document properties, Word's character positions, and
// the failures their objects answer with.
//
// Built-in properties of a document node: "properties": {name: value}, where a value is a state
// value (automation_model.h: null for a property without a value) or a property node
// {"value": v, "faults": {...}} whose faults apply to that property alone ("Value",
// "DocumentProperty.Value"); the document's own faults apply otherwise. Names compare without
// regard to ASCII case, as in Office; a built-in name the state does not list is a property without
// a value.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/standin/automation_model.h"

namespace orvane::standin::office {

[[noreturn]] void disconnected();
[[noreturn]] void bad_index(const AutoValue& index);

// The array member `key` of a state node; an empty array when it is missing.
const Json& list_of(const Json& node, const char* key);
// The document node with this id (document_id_of) in instance[key], or null.
const Json* find_node(const Json& instance, const char* key, const std::string& id);
// The last segment of a path or URL.
std::string last_segment(const std::string& path);

// `Document.BuiltInDocumentProperties` of the document `doc_id` in instance[`key`].
std::shared_ptr<ModelObject> make_document_properties(std::string instance_id, std::string key,
                                                      std::string doc_id);

// A collection member accessed as `collection(index)` or `collection.Item(index)` when the
// member itself is read with arguments: the index, else empty.
inline const AutoValue* index_argument(const std::vector<AutoValue>& args) {
  return args.empty() || args[0].is_empty() ? nullptr : &args[0];
}
// A 1-based index into `count` members; throws bad_index otherwise.
std::size_t position_of(const AutoValue& index, std::size_t count);

// Word counts character positions in UTF-16 code units.
std::int64_t utf16_length(std::string_view utf8);
// The text between two UTF-16 positions (clamped to the text); only the bytes of the slice are
// copied. A surrogate pair cut by either end is left out.
std::string utf16_slice(std::string_view utf8, std::int64_t start, std::int64_t end);

}  // namespace orvane::standin::office
