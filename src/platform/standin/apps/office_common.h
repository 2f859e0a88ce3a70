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
#include <optional>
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
// The node with this id (node_id_of with `fallback_key`: document_id_of by default) in
// instance[key], or null.
const Json* find_node(const Json& instance, const char* key, const std::string& id,
                      const char* fallback_key = "full_name");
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
// The node instance[active_key] names in instance[key] (by node_id_of with `fallback_key`); null:
// none; absent: the first node. For applications without Protected View.
const Json* named_or_first(const Json& instance, const char* active_key, const char* key,
                           const char* fallback_key);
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

// An object of the member at `index` of a document node's list `list_key` ("sheets", "slides"):
// the member's node has its own faults. A member that is no object node has the document's faults
// when `document_faults` (PowerPoint's slides), else none (Excel's sheets).
class DocumentPartObject : public DocumentNodeObject {
 public:
  DocumentPartObject(std::string instance_id, std::string key, std::string doc_id,
                     const char* list_key, std::size_t index, bool document_faults)
      : DocumentNodeObject(std::move(instance_id), std::move(key), std::move(doc_id)),
        list_key_(list_key),
        index_(index),
        document_faults_(document_faults) {}

  const Json* state_node(const ModelContext& ctx) const override;

 protected:
  // The member's node; throws `disconnected` once it is gone.
  const Json& part(const ModelContext& ctx) const;

  const char* list_key_;
  std::size_t index_;

 private:
  bool document_faults_;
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

// --- the objects the Office models share ------------------------------------------------------

// What sets one application's Application object apart.
struct ApplicationTraits {
  const char* product_name;  // "Name" when the instance has no "name"
  // "Visible" when the instance has none; none: the object has no "Visible".
  std::optional<AutoValue> visible = std::nullopt;
  bool visible_writable = false;  // whether "Visible" can be set
};

// The Application object: "Visible", "Name", and "Application" and "Parent" (the application
// itself); the members that are the application's own go to own_member.
class ApplicationObject : public ModelObject {
 public:
  ApplicationObject(std::string instance_id, const ApplicationTraits& traits)
      : ModelObject(std::move(instance_id)), traits_(traits) {}

  std::string type_name() const override { return "Application"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) final;
  void put(ModelContext& ctx, const std::string& member, const AutoValue& value) final;

 protected:
  virtual AutoValue own_member(ModelContext& ctx, const Json& instance, const std::string& member,
                               const std::vector<AutoValue>& args) = 0;

 private:
  const ApplicationTraits& traits_;
};

// A document of an Office model (Document, Workbook, Presentation) in instance[key]: "FullName",
// "Name", its built-in properties under `properties_member` (Excel spells it
// "BuiltinDocumentProperties") and "Application"; the members that are the application's own go to
// own_member.
class OfficeDocument : public DocumentNodeObject {
 public:
  OfficeDocument(std::string instance_id, const char* key, std::string doc_id, const char* type,
                 const char* properties_member)
      : DocumentNodeObject(std::move(instance_id), key, std::move(doc_id)),
        type_(type),
        properties_member_(properties_member) {}

  std::string type_name() const override { return type_; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) final;

 protected:
  virtual AutoValue own_member(ModelContext& ctx, const Json& doc, const std::string& member,
                               const std::vector<AutoValue>& args) = 0;

 private:
  const char* type_;
  const char* properties_member_;
};

// The `Document` object of document node `d` (built from the instance id and the document id);
// empty for no node, as ActiveDocument answers when there is none.
template <class Document>
AutoValue document_object(ModelContext& ctx, const std::string& instance_id, const Json* d) {
  if (!d) return {};
  return ctx.object(std::make_shared<Document>(instance_id, document_id_of(*d)));
}

// What a ProtectedViewWindow of one application is: `Model` names
//   Model::document_type                      the application's document objects
//   Model::key                                the instance member that lists the documents
//   Model::window_document                    the window's member that gives its document
//   Model::window_application                 whether the window answers "Application"
template <class Model>
class ProtectedViewWindow final : public DocumentNodeObject {
 public:
  ProtectedViewWindow(std::string instance_id, std::string doc_id)
      : DocumentNodeObject(std::move(instance_id), Model::key, std::move(doc_id)) {}

  std::string type_name() const override { return "ProtectedViewWindow"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    doc(ctx);
    if (member == Model::window_document)
      return ctx.object(std::make_shared<typename Model::document_type>(instance_id(), doc_id_));
    if (Model::window_application && member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }
};

// What sets one application's list of documents apart.
struct DocumentListTraits {
  const char* type;           // "Documents", "Workbooks", "ProtectedViewWindows", ...
  bool protected_view;        // lists the documents in (true) or outside (false) Protected View
  bool by_full_name = false;  // Item(text) names a document by its full name (the last that has it)
  bool enumerable = false;    // it can be enumerated
  bool application = false;   // it answers "Application"
};

// Documents, Workbooks, Presentations, ProtectedViewWindows: the documents of instance[key] in or
// outside Protected View, as `Member` objects, by position.
template <class Member>
class DocumentList final : public PositionalCollection<ModelObject> {
 public:
  DocumentList(std::string instance_id, const char* key, const DocumentListTraits& traits)
      : PositionalCollection(std::move(instance_id)), key_(key), traits_(traits) {}

  std::string type_name() const override { return traits_.type; }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    if (!traits_.enumerable) return ModelObject::enumerate(ctx);
    return PositionalCollection::enumerate(ctx);
  }

 private:
  std::vector<const Json*> documents(const ModelContext& ctx) const {
    return documents_where(instance(ctx), key_, traits_.protected_view);
  }
  std::size_t count(const ModelContext& ctx) const override { return documents(ctx).size(); }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return document_object<Member>(ctx, instance_id(), documents(ctx)[i]);
  }
  AutoValue member_named(ModelContext& ctx, const AutoValue& name) const override {
    const Json* found = nullptr;
    if (traits_.by_full_name)
      for (const Json* d : documents(ctx))
        if (state_text(*d, "full_name") == name.as_text()) found = d;
    if (!found) bad_index(name);
    return document_object<Member>(ctx, instance_id(), found);
  }
  AutoValue other_member(ModelContext& ctx, const std::string& member,
                         const std::vector<AutoValue>&) override {
    if (traits_.application && member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }

  const char* key_;
  const DocumentListTraits& traits_;
};

// The Application object of Word, Excel and PowerPoint. `Model` names, beside what
// ProtectedViewWindow takes:
//   Model::application             its ApplicationTraits
//   Model::documents_member        the member that lists the open documents ("Documents", ...)
//   Model::documents               that list's DocumentListTraits
//   Model::protected_view_windows  the DocumentListTraits of "ProtectedViewWindows"; null: none
//   Model::active_member           the member that gives the active document (ActiveDocument)
//   Model::active_key              the instance member that names the active document
//   Model::no_active_document      the error (E_FAIL) it answers without one; null: empty instead
// and it answers "ActiveProtectedViewWindow": the window of the document
// instance["active_protected_view_window"] names, else empty.
template <class Model>
class OfficeApplication final : public ApplicationObject {
 public:
  explicit OfficeApplication(std::string instance_id)
      : ApplicationObject(std::move(instance_id), Model::application) {}

 private:
  using Document = typename Model::document_type;
  using Window = ProtectedViewWindow<Model>;

  AutoValue own_member(ModelContext& ctx, const Json& inst, const std::string& member,
                       const std::vector<AutoValue>&) override {
    if (member == Model::documents_member)
      return ctx.object(
          std::make_shared<DocumentList<Document>>(instance_id(), Model::key, Model::documents));
    if constexpr (Model::protected_view_windows != nullptr)
      if (member == "ProtectedViewWindows")
        return ctx.object(std::make_shared<DocumentList<Window>>(instance_id(), Model::key,
                                                                 *Model::protected_view_windows));
    if (member == Model::active_member) {
      const Json* d = active_document(inst, Model::active_key, Model::key);
      if (!d && Model::no_active_document)
        throw AutomationError(Model::no_active_document, E_FAIL_CODE);
      return document_object<Document>(ctx, instance_id(), d);
    }
    if (member == "ActiveProtectedViewWindow")
      return document_object<Window>(ctx, instance_id(),
                                     active_protected_view_document(inst, Model::key));
    unknown_member(member);
  }
};

// Word counts character positions in UTF-16 code units.
std::int64_t utf16_length(std::string_view utf8);
// The text between two UTF-16 positions (clamped to the text); only the bytes of the slice are
// copied. A surrogate pair cut by either end is left out.
std::string utf16_slice(std::string_view utf8, std::int64_t start, std::int64_t end);

}  // namespace orvane::standin::office
