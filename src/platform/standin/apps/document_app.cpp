#include "platform/standin/apps/document_app.h"

#include <algorithm>

#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::bad_index;
using office::disconnected;

constexpr const char* kDocuments = "documents";

const Json& documents_of(const Json& instance) {
  return office::list_of(instance, kDocuments);
}

class Document final : public office::DocumentNodeObject {
 public:
  Document(std::string instance_id, std::string document_id)
      : DocumentNodeObject(std::move(instance_id), kDocuments, std::move(document_id)) {}

  std::string type_name() const override { return "Document"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override;
};

class Range final : public ModelObject {
 public:
  Range(std::string instance_id, std::string document_id, std::int64_t start, std::int64_t end)
      : ModelObject(std::move(instance_id)),
        document_id_(std::move(document_id)),
        start_(start),
        end_(end) {}

  std::string type_name() const override { return "Range"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& doc = office::existing_node(instance(ctx), kDocuments, document_id_);
    std::u32string text = utf8_to_u32(state_text(doc, "text"));
    auto len = static_cast<std::int64_t>(text.size());
    std::int64_t end = std::clamp<std::int64_t>(end_, 0, len);
    std::int64_t start = std::clamp<std::int64_t>(start_, 0, end);
    if (member == "Start") return start;
    if (member == "End") return end;
    if (member == "Text")
      return u32_to_utf8(
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    if (member == "Application") return ctx.application(instance_id());
    (void)args;
    unknown_member(member);
  }

 private:
  std::string document_id_;
  std::int64_t start_;
  std::int64_t end_;
};

class Property final : public ModelObject {
 public:
  Property(std::string instance_id, std::string document_id, std::string name)
      : ModelObject(std::move(instance_id)),
        document_id_(std::move(document_id)),
        name_(std::move(name)) {}

  std::string type_name() const override { return "Property"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    if (member == "Name") return name_;
    if (member == "Value") {
      const Json& doc = office::existing_node(instance(ctx), kDocuments, document_id_);
      auto props = doc.find("properties");
      if (props == doc.end() || !props->is_object() || !props->contains(name_)) disconnected();
      return state_value((*props)[name_]);
    }
    unknown_member(member);
  }

 private:
  std::string document_id_;
  std::string name_;
};

class Properties final : public ModelObject {
 public:
  Properties(std::string instance_id, std::string document_id)
      : ModelObject(std::move(instance_id)), document_id_(std::move(document_id)) {}

  std::string type_name() const override { return "Properties"; }
  std::string default_member() const override { return "Item"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& props = properties(ctx);
    if (member == "Count") return static_cast<std::int64_t>(props.size());
    if (member == "Item") {
      AutoValue index = arg_or(args, 0);
      std::string name;
      if (index.kind() == AutoValue::Kind::text) {
        name = index.as_text();
        if (!props.contains(name)) bad_index(index);
      } else if (index.kind() == AutoValue::Kind::integer) {
        std::int64_t i = index.as_int();
        if (i < 1 || i > static_cast<std::int64_t>(props.size())) bad_index(index);
        name = std::next(props.begin(), i - 1).key();
      } else {
        bad_index(index);
      }
      return ctx.object(std::make_shared<Property>(instance_id(), document_id_, name));
    }
    unknown_member(member);
  }

  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const auto& [name, value] : properties(ctx).items())
      out.push_back(ctx.object(std::make_shared<Property>(instance_id(), document_id_, name)));
    return out;
  }

 private:
  const Json& properties(const ModelContext& ctx) const {
    static const Json none = Json::object();
    const Json& doc = office::existing_node(instance(ctx), kDocuments, document_id_);
    auto props = doc.find("properties");
    return props != doc.end() && props->is_object() ? *props : none;
  }

  std::string document_id_;
};

class Documents final : public ModelObject {
 public:
  using ModelObject::ModelObject;

  std::string type_name() const override { return "Documents"; }
  std::string default_member() const override { return "Item"; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    const Json& docs = documents_of(instance(ctx));
    if (member == "Count") return static_cast<std::int64_t>(docs.size());
    if (member == "Item") {
      AutoValue index = arg_or(args, 0);
      const Json* doc = nullptr;
      if (index.kind() == AutoValue::Kind::integer) {
        std::int64_t i = index.as_int();
        if (i >= 1 && i <= static_cast<std::int64_t>(docs.size()))
          doc = &docs[static_cast<std::size_t>(i - 1)];
      } else if (index.kind() == AutoValue::Kind::text) {
        for (const auto& d : docs)
          if (d.is_object() && (state_text(d, "full_name") == index.as_text() ||
                                office::document_name(d) == index.as_text())) {
            doc = &d;
            break;
          }
      }
      if (!doc) bad_index(index);
      return ctx.object(std::make_shared<Document>(instance_id(), document_id_of(*doc)));
    }
    if (member == "Application" || member == "Parent") return ctx.application(instance_id());
    unknown_member(member);
  }

  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const auto& d : documents_of(instance(ctx)))
      if (d.is_object())
        out.push_back(ctx.object(std::make_shared<Document>(instance_id(), document_id_of(d))));
    return out;
  }
};

const office::ApplicationTraits kApplication{
    .product_name = "Stand-in Document Application", .visible = true, .visible_writable = true};

class Application final : public office::ApplicationObject {
 public:
  explicit Application(std::string instance_id)
      : ApplicationObject(std::move(instance_id), kApplication) {}

 private:
  AutoValue own_member(ModelContext& ctx, const Json& inst, const std::string& member,
                       const std::vector<AutoValue>&) override {
    if (member == "Documents") return ctx.object(std::make_shared<Documents>(instance_id()));
    if (member == "ActiveDocument")
      return office::document_object<Document>(
          ctx, instance_id(),
          office::named_or_first(inst, "active_document", kDocuments, "full_name"));
    unknown_member(member);
  }
};

AutoValue Document::get(ModelContext& ctx, const std::string& member,
                        const std::vector<AutoValue>& args) {
  const Json& d = doc(ctx);
  if (member == "FullName") return state_text(d, "full_name");
  if (member == "Name") return office::document_name(d);
  if (member == "Path") {
    std::string full = state_text(d, "full_name");
    auto cut = full.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : full.substr(0, cut);
  }
  if (member == "Application") return ctx.application(instance_id());
  if (member == "Parent") return ctx.object(std::make_shared<Documents>(instance_id()));
  if (member == "Properties")
    return ctx.object(std::make_shared<Properties>(instance_id(), doc_id_));
  auto len = static_cast<std::int64_t>(utf8_to_u32(state_text(d, "text")).size());
  if (member == "Content")
    return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, 0, len));
  if (member == "Range") {
    if (args.size() > 2)
      throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
    std::int64_t start = arg_or(args, 0, std::int64_t{0}).as_int();
    std::int64_t end = arg_or(args, 1, len).as_int();
    return ctx.object(std::make_shared<Range>(instance_id(), doc_id_, start, end));
  }
  unknown_member(member);
}

}  // namespace

std::shared_ptr<const AppModel> make_document_app_model() {
  return std::make_shared<office::DocumentAppModel<Application, Document>>(kDocuments);
}

std::string document_id_of(const Json& document) {
  return office::node_id_of(document, "full_name");
}

const Json* find_document(const Json& instance, const std::string& document_id) {
  return office::find_node(instance, kDocuments, document_id);
}

}  // namespace orvane::standin
