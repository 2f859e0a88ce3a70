#include "platform/standin/apps/word_app.h"

#include <algorithm>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::bad_index;
using office::disconnected;
using office::list_of;
using office::position_of;

constexpr const char* kDocuments = "documents";
// Word's HeadersFooters collections always have these three members.
constexpr std::int64_t kHeaderFooterMembers = 3;

bool in_protected_view(const Json& doc) {
  auto p = doc.find("protected_view");
  return p != doc.end() && p->is_boolean() && p->get<bool>();
}

// The documents of Documents (protected_view false) or of ProtectedViewWindows (true), in order.
std::vector<const Json*> documents_where(const Json& inst, bool protected_view) {
  std::vector<const Json*> out;
  for (const auto& d : list_of(inst, kDocuments))
    if (d.is_object() && in_protected_view(d) == protected_view) out.push_back(&d);
  return out;
}

std::shared_ptr<ModelObject> application_of(const std::string& instance_id);

// An object of one document: the document's "faults" apply to it (its own node).
class WordObject : public ModelObject {
 public:
  WordObject(std::string instance_id, std::string doc_id)
      : ModelObject(std::move(instance_id)), doc_id_(std::move(doc_id)) {}

  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? office::find_node(*inst, kDocuments, doc_id_) : nullptr;
  }

 protected:
  const Json& doc(const ModelContext& ctx) const {
    const Json* d = office::find_node(instance(ctx), kDocuments, doc_id_);
    if (!d) disconnected();
    return *d;
  }
  std::string doc_id_;
};

class Range final : public WordObject {
 public:
  Range(std::string instance_id, std::string doc_id, std::int64_t start, std::int64_t end)
      : WordObject(std::move(instance_id), std::move(doc_id)), start_(start), end_(end) {}

  std::string type_name() const override { return "Range"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& d = doc(ctx);
    const auto text = d.find("text");
    const std::string_view all = text != d.end() && text->is_string()
                                     ? std::string_view(text->get_ref<const std::string&>())
                                     : std::string_view();
    // Only the members that need the length count it; Text walks no further than its end.
    if (member == "Start") return std::min(std::max<std::int64_t>(start_, 0), clamped_end(all));
    if (member == "End") return clamped_end(all);
    if (member == "Text") return office::utf16_slice(all, start_, end_);
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }

 private:
  std::int64_t clamped_end(std::string_view all) const {
    return std::clamp<std::int64_t>(end_, 0, office::utf16_length(all));
  }
  std::int64_t start_;
  std::int64_t end_;
};

// A section's header or footer: its text in the section's state.
class HeaderFooter final : public WordObject {
 public:
  HeaderFooter(std::string instance_id, std::string doc_id, std::size_t section, std::string kind,
               std::size_t index)
      : WordObject(std::move(instance_id), std::move(doc_id)),
        section_(section),
        kind_(std::move(kind)),
        index_(index) {}

  std::string type_name() const override { return "HeaderFooter"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override;

  std::string text(const ModelContext& ctx) const {
    const Json& sections = list_of(doc(ctx), "sections");
    if (sections.empty() && section_ == 0) return {};
    if (section_ >= sections.size()) disconnected();
    const Json& texts = list_of(sections[section_], kind_.c_str());
    return index_ < texts.size() && texts[index_].is_string() ? texts[index_].get<std::string>()
                                                              : std::string();
  }

 private:
  std::size_t section_;
  std::string kind_;  // "headers" or "footers"
  std::size_t index_;
};

// The Range of a header or footer: only its text is modelled.
class HeaderFooterRange final : public ModelObject {
 public:
  explicit HeaderFooterRange(HeaderFooter owner)
      : ModelObject(owner.instance_id()), owner_(std::move(owner)) {}
  const Json* state_node(const ModelContext& ctx) const override { return owner_.state_node(ctx); }
  std::string type_name() const override { return "Range"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    if (member == "Text") return owner_.text(ctx);
    unknown_member(member);
  }

 private:
  HeaderFooter owner_;
};

AutoValue HeaderFooter::get(ModelContext& ctx, const std::string& member,
                            const std::vector<AutoValue>&) {
  if (member == "Index") return static_cast<std::int64_t>(index_ + 1);
  if (member == "Range") return ctx.object(std::make_shared<HeaderFooterRange>(*this));
  unknown_member(member);
}

class HeadersFooters final : public WordObject {
 public:
  HeadersFooters(std::string instance_id, std::string doc_id, std::size_t section, std::string kind)
      : WordObject(std::move(instance_id), std::move(doc_id)),
        section_(section),
        kind_(std::move(kind)) {}

  std::string type_name() const override { return "HeadersFooters"; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    doc(ctx);
    if (member == "Count") return kHeaderFooterMembers;
    if (member == "Item") return member_at(ctx, position_of(arg_or(args, 0), kHeaderFooterMembers));
    unknown_member(member);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    doc(ctx);
    std::vector<AutoValue> out;
    for (std::size_t i = 0; i < kHeaderFooterMembers; ++i) out.push_back(member_at(ctx, i));
    return out;
  }

 private:
  AutoValue member_at(ModelContext& ctx, std::size_t i) const {
    return ctx.object(std::make_shared<HeaderFooter>(instance_id(), doc_id_, section_, kind_, i));
  }
  std::size_t section_;
  std::string kind_;
};

class Section final : public WordObject {
 public:
  Section(std::string instance_id, std::string doc_id, std::size_t index)
      : WordObject(std::move(instance_id), std::move(doc_id)), index_(index) {}

  std::string type_name() const override { return "Section"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    doc(ctx);
    if (member == "Index") return static_cast<std::int64_t>(index_ + 1);
    if (member == "Headers" || member == "Footers")
      return ctx.object(std::make_shared<HeadersFooters>(
          instance_id(), doc_id_, index_, member == "Headers" ? "headers" : "footers"));
    unknown_member(member);
  }

 private:
  std::size_t index_;
};

class Sections final : public WordObject {
 public:
  using WordObject::WordObject;

  std::string type_name() const override { return "Sections"; }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const std::size_t count = section_count(ctx);
    if (member == "Count") return static_cast<std::int64_t>(count);
    if (member == "Item")
      return ctx.object(
          std::make_shared<Section>(instance_id(), doc_id_, position_of(arg_or(args, 0), count)));
    unknown_member(member);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (std::size_t i = 0; i < section_count(ctx); ++i)
      out.push_back(ctx.object(std::make_shared<Section>(instance_id(), doc_id_, i)));
    return out;
  }

 private:
  // A document always has at least one section.
  std::size_t section_count(const ModelContext& ctx) const {
    return std::max<std::size_t>(1, list_of(doc(ctx), "sections").size());
  }
};

class Document final : public WordObject {
 public:
  using WordObject::WordObject;

  std::string type_name() const override { return "Document"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& d = doc(ctx);
    if (member == "FullName") return state_text(d, "full_name");
    if (member == "Name") {
      std::string name = state_text(d, "name");
      return name.empty() ? office::last_segment(state_text(d, "full_name")) : name;
    }
    if (member == "Content")
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, 0, INT64_MAX));
    if (member == "Range") {
      if (args.size() > 2)
        throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_,
                                                arg_or(args, 0, std::int64_t{0}).as_int(),
                                                arg_or(args, 1, INT64_MAX).as_int()));
    }
    if (member == "BuiltInDocumentProperties") {
      auto props = office::make_document_properties(instance_id(), kDocuments, doc_id_);
      if (const AutoValue* index = office::index_argument(args))
        return ctx.object(props).item({*index});
      return ctx.object(props);
    }
    if (member == "Sections") return ctx.object(std::make_shared<Sections>(instance_id(), doc_id_));
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }
};

class ProtectedViewWindow final : public WordObject {
 public:
  using WordObject::WordObject;

  std::string type_name() const override { return "ProtectedViewWindow"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    doc(ctx);
    if (member == "Document") return ctx.object(std::make_shared<Document>(instance_id(), doc_id_));
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }
};

// Documents (protected false) or ProtectedViewWindows (protected true).
class DocumentList final : public ModelObject {
 public:
  DocumentList(std::string instance_id, bool protected_view)
      : ModelObject(std::move(instance_id)), protected_view_(protected_view) {}

  std::string type_name() const override {
    return protected_view_ ? "ProtectedViewWindows" : "Documents";
  }
  std::string default_member() const override { return "Item"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const auto docs = documents_where(instance(ctx), protected_view_);
    if (member == "Count") return static_cast<std::int64_t>(docs.size());
    if (member == "Item") {
      AutoValue index = arg_or(args, 0);
      const Json* d = nullptr;
      if (index.kind() == AutoValue::Kind::text) {
        for (const Json* c : docs)
          if (state_text(*c, "full_name") == index.as_text()) d = c;
        if (!d) bad_index(index);
      } else {
        d = docs[position_of(index, docs.size())];
      }
      return member_for(ctx, *d);
    }
    if (member == "Application") return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }
  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const Json* d : documents_where(instance(ctx), protected_view_))
      out.push_back(member_for(ctx, *d));
    return out;
  }

 private:
  AutoValue member_for(ModelContext& ctx, const Json& d) const {
    if (protected_view_)
      return ctx.object(std::make_shared<ProtectedViewWindow>(instance_id(), document_id_of(d)));
    return ctx.object(std::make_shared<Document>(instance_id(), document_id_of(d)));
  }
  bool protected_view_;
};

class Application final : public ModelObject {
 public:
  using ModelObject::ModelObject;

  std::string type_name() const override { return "Application"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& inst = instance(ctx);
    if (member == "Visible") return inst.contains("visible") ? state_value(inst["visible"]) : true;
    if (member == "Name") {
      std::string name = state_text(inst, "name");
      return name.empty() ? std::string("Microsoft Word") : name;
    }
    if (member == "Documents")
      return ctx.object(std::make_shared<DocumentList>(instance_id(), false));
    if (member == "ProtectedViewWindows")
      return ctx.object(std::make_shared<DocumentList>(instance_id(), true));
    if (member == "ActiveDocument") {
      const Json* d = active_document(inst);
      if (!d) return {};
      return ctx.object(std::make_shared<Document>(instance_id(), document_id_of(*d)));
    }
    if (member == "ActiveProtectedViewWindow") {
      const std::string id = state_text(inst, "active_protected_view_window");
      const Json* d = id.empty() ? nullptr : office::find_node(inst, kDocuments, id);
      if (!d || !in_protected_view(*d)) return {};
      return ctx.object(std::make_shared<ProtectedViewWindow>(instance_id(), id));
    }
    if (member == "Application" || member == "Parent")
      return ctx.object(std::make_shared<Application>(instance_id()));
    unknown_member(member);
  }

  void put(ModelContext& ctx, const std::string& member, const AutoValue& value) override {
    if (member != "Visible") read_only(member);
    const std::string id = instance_id();
    instance(ctx);
    ctx.update_state([&](Json& s) {
      auto& instances = s["instances"];
      for (std::size_t i = 0; i < instances.size(); ++i)
        if (instance_id_of(instances[i], i) == id) instances[i]["visible"] = state_json(value);
    });
  }

 private:
  static const Json* active_document(const Json& inst) {
    auto active = inst.find("active_document");
    if (active == inst.end()) {
      const auto docs = documents_where(inst, false);
      return docs.empty() ? nullptr : docs.front();
    }
    if (!active->is_string()) return nullptr;
    const Json* d = office::find_node(inst, kDocuments, active->get<std::string>());
    return d && !in_protected_view(*d) ? d : nullptr;
  }
};

std::shared_ptr<ModelObject> application_of(const std::string& instance_id) {
  return std::make_shared<Application>(instance_id);
}

class WordAppModel final : public AppModel {
 public:
  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return application_of(instance_id);
  }

  std::vector<RotRegistration> running_objects(const ModelContext& ctx,
                                               const std::string& instance_id) const override {
    std::vector<RotRegistration> out;
    const Json* inst = ctx.find_instance(instance_id);
    if (!inst) return out;
    for (const auto& d : list_of(*inst, kDocuments)) {
      if (!d.is_object()) continue;
      if (auto rot = d.find("rot"); rot != d.end() && rot->is_boolean() && !rot->get<bool>())
        continue;
      std::string name = state_text(d, "rot_name");
      if (name.empty()) name = state_text(d, "full_name");
      const std::string id = document_id_of(d);
      out.push_back({id, name, std::make_shared<Document>(instance_id, id)});
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<const AppModel> make_word_app_model() {
  return std::make_shared<WordAppModel>();
}

}  // namespace orvane::standin
