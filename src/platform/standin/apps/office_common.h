#pragma once

// Pieces the stand-in application models share: locating a document node in an instance's state,
// the objects of one document node, positional collections, the running-object-table entries of
// open documents, the built-in document properties, Word's character positions, and the failures
// their objects answer with.
//
// Built-in properties of a document node: "properties": {name: value}, where a value is a state
// value (automation_model.h: null for a property without a value) or a property node
// {"value": v, "faults": {...}} whose faults apply to that property alone ("Value",
// "DocumentProperty.Value"); the document's own faults apply otherwise. Names compare without
// regard to ASCII case, as in Office; a built-in name the state does not list is a property without
// a value.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/automation_model.h"

namespace orvane::standin::office {

[[noreturn]] void disconnected();
[[noreturn]] void bad_index(const AutoValue& index);

// The array member `key` of a state node; an empty array when it is missing.
const Json& list_of(const Json& node, const char* key);
// A node's id: its "id", else its text member `fallback_key`.
std::string node_id_of(const Json& node, const char* fallback_key);
// The document node with this id (document_id_of) in instance[key], or null.
const Json* find_node(const Json& instance, const char* key, const std::string& id);
// The same, for an object that holds the id: throws `disconnected` when the node is gone.
const Json& existing_node(const Json& instance, const char* key, const std::string& id);
// The last segment of a path or URL.
std::string last_segment(const std::string& path);
// A document's "name", else the last segment of its "full_name".
std::string document_name(const Json& doc);
// The text member `key` of a state node, else `fallback` when it is missing or empty.
std::string text_or(const Json& node, const char* key, std::string fallback);
// An instance's "visible" as a value, else `fallback`.
AutoValue visible_of(const Json& instance, AutoValue fallback);
// A value entry that is a state value or a node {"value": v, "faults": {...}}.
bool is_value_node(const Json& entry);
// The value of such an entry (empty for a node without "value").
AutoValue entry_value(const Json& entry);
// Sets instance[key] of the running instance of `obj` (which must still run) in the state file.
void set_instance_member(ModelContext& ctx, const ModelObject& obj, const char* key, Json value);

// Protected View: "protected_view" true shows the document in a Protected View window, outside
// the application's list of open documents.
bool in_protected_view(const Json& doc);
// The document nodes of instance[key] that are (true) or are not (false) in Protected View.
std::vector<const Json*> documents_where(const Json& instance, const char* key,
                                         bool protected_view);
// The active document: the one instance[active_key] names unless it is in Protected View; null:
// none; absent: the first document that is not in Protected View.
const Json* active_document(const Json& instance, const char* active_key, const char* key);
// The document instance["active_protected_view_window"] names, when it is in Protected View.
const Json* active_protected_view_document(const Json& instance, const char* key);

// The running-object-table entries of an instance's documents in instance[key]: each document
// unless its "rot" is false, under its "rot_name", else its "full_name"; `make` gives the object
// registered for a document id.
std::vector<RotRegistration> running_documents(
    const ModelContext& ctx, const std::string& instance_id, const char* key,
    const std::function<std::shared_ptr<ModelObject>(const std::string& doc_id)>& make);

// An object of one document node in instance[key]: the document's "faults" apply to it.
class DocumentNodeObject : public ModelObject {
 public:
  DocumentNodeObject(std::string instance_id, std::string key, std::string doc_id)
      : ModelObject(std::move(instance_id)), key_(std::move(key)), doc_id_(std::move(doc_id)) {}

  const Json* state_node(const ModelContext& ctx) const override;

 protected:
  // The document's node; throws `disconnected` once it is gone.
  const Json& doc(const ModelContext& ctx) const {
    return existing_node(instance(ctx), key_.c_str(), doc_id_);
  }

  std::string key_;
  std::string doc_id_;
};

// The model of an application whose Application object is `Application` and whose instances
// register their documents of instance[key] (running_documents) as `Document` objects.
template <class Application, class Document>
class DocumentAppModel final : public AppModel {
 public:
  explicit DocumentAppModel(const char* key) : key_(key) {}

  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return std::make_shared<Application>(instance_id);
  }
  std::vector<RotRegistration> running_objects(const ModelContext& ctx,
                                               const std::string& instance_id) const override {
    return running_documents(ctx, instance_id, key_, [&](const std::string& doc_id) {
      return std::make_shared<Document>(instance_id, doc_id);
    });
  }

 private:
  const char* key_;
};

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
// The collection object, or its Item(index) when the member that gives it is read with an index.
AutoValue collection_or_item(ModelContext& ctx, std::shared_ptr<ModelObject> collection,
                             const std::vector<AutoValue>& args);

// A collection whose members stand at positions 0 to count - 1: Count, Item(index) (its default
// member; a text index goes to member_named) and enumeration; other members go to other_member.
// The count is taken first, so a collection whose owner is gone fails at any member.
template <class Base>
class PositionalCollection : public Base {
 public:
  using Base::Base;

  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const std::size_t n = count(ctx);
    if (member == "Count") return static_cast<std::int64_t>(n);
    if (member == "Item") {
      const AutoValue index = arg_or(args, 0);
      if (index.kind() == AutoValue::Kind::text) return member_named(ctx, index);
      return member_at(ctx, position_of(index, n));
    }
    return other_member(ctx, member, args);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    const std::size_t n = count(ctx);
    for (std::size_t i = 0; i < n; ++i) out.push_back(member_at(ctx, i));
    return out;
  }

 protected:
  virtual std::size_t count(const ModelContext& ctx) const = 0;
  virtual AutoValue member_at(ModelContext& ctx, std::size_t i) const = 0;
  // By default members have no names.
  virtual AutoValue member_named(ModelContext&, const AutoValue& name) const { bad_index(name); }
  virtual AutoValue other_member(ModelContext&, const std::string& member,
                                 const std::vector<AutoValue>&) {
    ModelObject::unknown_member(member);
  }
};

// Workbooks, Presentations: the documents of instance[key] outside Protected View as `Document`
// objects, by position.
template <class Document>
class OpenDocumentList final : public ModelObject {
 public:
  OpenDocumentList(std::string instance_id, const char* type, const char* key)
      : ModelObject(std::move(instance_id)), type_(type), key_(key) {}

  std::string type_name() const override { return type_; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const auto open = documents_where(instance(ctx), key_, false);
    if (member == "Count") return static_cast<std::int64_t>(open.size());
    if (member == "Item")
      return ctx.object(std::make_shared<Document>(
          instance_id(), document_id_of(*open[position_of(arg_or(args, 0), open.size())])));
    unknown_member(member);
  }

 private:
  const char* type_;
  const char* key_;
};

// Word counts character positions in UTF-16 code units.
std::int64_t utf16_length(std::string_view utf8);
// The text between two UTF-16 positions (clamped to the text); only the bytes of the slice are
// copied. A surrogate pair cut by either end is left out.
std::string utf16_slice(std::string_view utf8, std::int64_t start, std::int64_t end);

}  // namespace orvane::standin::office
