#include "platform/standin/apps/word_app.h"

#include <algorithm>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::disconnected;
using office::list_of;

constexpr const char* kDocuments = "documents";
// Word's HeadersFooters collections always have these three members.
constexpr std::int64_t kHeaderFooterMembers = 3;

// An object of one document: the document's "faults" apply to it (its own node).
class WordObject : public office::DocumentNodeObject {
 public:
  WordObject(std::string instance_id, std::string doc_id)
      : DocumentNodeObject(std::move(instance_id), kDocuments, std::move(doc_id)) {}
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
    if (member == "Application") return ctx.application(instance_id());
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

class HeadersFooters final : public office::PositionalCollection<WordObject> {
 public:
  HeadersFooters(std::string instance_id, std::string doc_id, std::size_t section, std::string kind)
      : PositionalCollection(std::move(instance_id), std::move(doc_id)),
        section_(section),
        kind_(std::move(kind)) {}

  std::string type_name() const override { return "HeadersFooters"; }

 private:
  std::size_t count(const ModelContext& ctx) const override {
    doc(ctx);
    return kHeaderFooterMembers;
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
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

class Sections final : public office::PositionalCollection<WordObject> {
 public:
  using PositionalCollection::PositionalCollection;

  std::string type_name() const override { return "Sections"; }

 private:
  // A document always has at least one section.
  std::size_t count(const ModelContext& ctx) const override {
    return std::max<std::size_t>(1, list_of(doc(ctx), "sections").size());
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(std::make_shared<Section>(instance_id(), doc_id_, i));
  }
};

class Document final : public office::OfficeDocument {
 public:
  Document(std::string instance_id, std::string doc_id)
      : OfficeDocument(std::move(instance_id), kDocuments, std::move(doc_id), "Document",
                       "BuiltInDocumentProperties") {}

 private:
  AutoValue own_member(ModelContext& ctx, const Json&, const std::string& member,
                       const std::vector<AutoValue>& args) override {
    if (member == "Content")
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, 0, INT64_MAX));
    if (member == "Range") {
      if (args.size() > 2)
        throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
      return ctx.object(std::make_shared<Range>(instance_id(), doc_id_,
                                                arg_or(args, 0, std::int64_t{0}).as_int(),
                                                arg_or(args, 1, INT64_MAX).as_int()));
    }
    if (member == "Sections") return ctx.object(std::make_shared<Sections>(instance_id(), doc_id_));
    unknown_member(member);
  }
};

// Word finds a document of either list by its full name too, and enumerates both.
const office::DocumentListTraits kDocumentsList{.type = "Documents",
                                                .protected_view = false,
                                                .by_full_name = true,
                                                .enumerable = true,
                                                .application = true};
const office::DocumentListTraits kProtectedViewWindowsList{.type = "ProtectedViewWindows",
                                                           .protected_view = true,
                                                           .by_full_name = true,
                                                           .enumerable = true,
                                                           .application = true};

struct WordModel {
  using document_type = Document;
  static constexpr const char* key = kDocuments;
  static inline const office::ApplicationTraits application{
      .product_name = "Microsoft Word", .visible = true, .visible_writable = true};
  static constexpr const char* documents_member = "Documents";
  static constexpr const office::DocumentListTraits& documents = kDocumentsList;
  static constexpr const office::DocumentListTraits* protected_view_windows =
      &kProtectedViewWindowsList;
  static constexpr const char* active_member = "ActiveDocument";
  static constexpr const char* active_key = "active_document";
  static constexpr const char* no_active_document = nullptr;
  static constexpr const char* window_document = "Document";
  static constexpr bool window_application = true;
};
using Application = office::OfficeApplication<WordModel>;

}  // namespace

std::shared_ptr<const AppModel> make_word_app_model() {
  return std::make_shared<office::DocumentAppModel<Application, Document>>(kDocuments);
}

}  // namespace orvane::standin
