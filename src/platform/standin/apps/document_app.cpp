#include "platform/standin/apps/document_app.h"

#include <algorithm>

namespace orvane::standin {
namespace {

[[noreturn]] void disconnected() {
  throw AutomationError("The object invoked has disconnected from its clients.",
                        RPC_E_DISCONNECTED_CODE);
}

[[noreturn]] void bad_index(const AutoValue& index) {
  throw AutomationError("Invalid index. (" + index.describe() + ")", DISP_E_BADINDEX_CODE);
}

const Json& documents_of(const Json& instance) {
  static const Json none = Json::array();
  auto docs = instance.find("documents");
  return docs != instance.end() && docs->is_array() ? *docs : none;
}

std::string last_segment(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The Application object of an instance (defined below, after the classes it hands out).
std::shared_ptr<ModelObject> application_of(const std::string& instance_id);

class Document final : public ModelObject {
 public:
  Document(std::string instance_id, std::string document_id)
      : ModelObject(std::move(instance_id)), document_id_(std::move(document_id)) {}

  std::string type_name() const override { return "Document"; }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? find_document(*inst, document_id_) : nullptr;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override;

 private:
  const Json& node(const ModelContext& ctx) const {
    const Json* doc = find_document(instance(ctx), document_id_);
    if (!doc) disconnected();
    return *doc;
  }

  std::string document_id_;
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
    const Json* doc = find_document(instance(ctx), document_id_);
    if (!doc) disconnected();
    std::u32string text = utf8_to_u32(state_text(*doc, "text"));
    auto len = static_cast<std::int64_t>(text.size());
    std::int64_t end = std::clamp<std::int64_t>(end_, 0, len);
    std::int64_t start = std::clamp<std::int64_t>(start_, 0, end);
    if (member == "Start") return start;
    if (member == "End") return end;
    if (member == "Text")
      return u32_to_utf8(
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    if (member == "Application") return ctx.object(application_of(instance_id()));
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
      const Json* doc = find_document(instance(ctx), document_id_);
      if (!doc) disconnected();
      auto props = doc->find("properties");
      if (props == doc->end() || !props->is_object() || !props->contains(name_)) disconnected();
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
    const Json* doc = find_document(instance(ctx), document_id_);
    if (!doc) disconnected();
    auto props = doc->find("properties");
    return props != doc->end() && props->is_object() ? *props : none;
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
                                document_name(d) == index.as_text())) {
            doc = &d;
            break;
          }
      }
      if (!doc) bad_index(index);
      return ctx.object(std::make_shared<Document>(instance_id(), document_id_of(*doc)));
    }
    if (member == "Application" || member == "Parent")
      return ctx.object(application_of(instance_id()));
    unknown_member(member);
  }

  std::vector<AutoValue> enumerate(ModelContext& ctx) override {
    std::vector<AutoValue> out;
    for (const auto& d : documents_of(instance(ctx)))
      if (d.is_object())
        out.push_back(ctx.object(std::make_shared<Document>(instance_id(), document_id_of(d))));
    return out;
  }

  static std::string document_name(const Json& d) {
    std::string name = state_text(d, "name");
    return name.empty() ? last_segment(state_text(d, "full_name")) : name;
  }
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
      return name.empty() ? std::string("Stand-in Document Application") : name;
    }
    if (member == "Documents") return ctx.object(std::make_shared<Documents>(instance_id()));
    if (member == "ActiveDocument") {
      const Json* doc = active_document(inst);
      if (!doc) return {};
      return ctx.object(std::make_shared<Document>(instance_id(), document_id_of(*doc)));
    }
    if (member == "Application" || member == "Parent")
      return ctx.object(std::make_shared<Application>(instance_id()));
    unknown_member(member);
  }

  void put(ModelContext& ctx, const std::string& member, const AutoValue& value) override {
    if (member != "Visible") read_only(member);
    std::string id = instance_id();
    instance(ctx);
    ctx.update_state([&](Json& s) {
      auto& instances = s["instances"];
      for (std::size_t i = 0; i < instances.size(); ++i)
        if (instance_id_of(instances[i], i) == id) instances[i]["visible"] = state_json(value);
    });
  }

 private:
  static const Json* active_document(const Json& inst) {
    const Json& docs = documents_of(inst);
    auto active = inst.find("active_document");
    if (active == inst.end()) return docs.empty() || !docs[0].is_object() ? nullptr : &docs[0];
    if (!active->is_string()) return nullptr;
    return find_document(inst, active->get<std::string>());
  }
};

std::shared_ptr<ModelObject> application_of(const std::string& instance_id) {
  return std::make_shared<Application>(instance_id);
}

AutoValue Document::get(ModelContext& ctx, const std::string& member,
                        const std::vector<AutoValue>& args) {
  const Json& doc = node(ctx);
  if (member == "FullName") return state_text(doc, "full_name");
  if (member == "Name") return Documents::document_name(doc);
  if (member == "Path") {
    std::string full = state_text(doc, "full_name");
    auto cut = full.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : full.substr(0, cut);
  }
  if (member == "Application") return ctx.object(application_of(instance_id()));
  if (member == "Parent") return ctx.object(std::make_shared<Documents>(instance_id()));
  if (member == "Properties")
    return ctx.object(std::make_shared<Properties>(instance_id(), document_id_));
  auto len = static_cast<std::int64_t>(utf8_to_u32(state_text(doc, "text")).size());
  if (member == "Content")
    return ctx.object(std::make_shared<Range>(instance_id(), document_id_, 0, len));
  if (member == "Range") {
    if (args.size() > 2)
      throw AutomationError("Invalid number of parameters.", DISP_E_BADPARAMCOUNT_CODE);
    std::int64_t start = arg_or(args, 0, std::int64_t{0}).as_int();
    std::int64_t end = arg_or(args, 1, len).as_int();
    return ctx.object(std::make_shared<Range>(instance_id(), document_id_, start, end));
  }
  unknown_member(member);
}

class DocumentAppModel final : public AppModel {
 public:
  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return std::make_shared<Application>(instance_id);
  }

  std::vector<RotRegistration> running_objects(const ModelContext& ctx,
                                               const std::string& instance_id) const override {
    std::vector<RotRegistration> out;
    const Json* inst = ctx.find_instance(instance_id);
    if (!inst) return out;
    for (const auto& d : documents_of(*inst)) {
      if (!d.is_object()) continue;
      if (auto rot = d.find("rot"); rot != d.end() && rot->is_boolean() && !rot->get<bool>())
        continue;
      std::string name = state_text(d, "rot_name");
      if (name.empty()) name = state_text(d, "full_name");
      std::string id = document_id_of(d);
      out.push_back({id, name, std::make_shared<Document>(instance_id, id)});
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<const AppModel> make_document_app_model() {
  return std::make_shared<DocumentAppModel>();
}

std::string document_id_of(const Json& document) {
  std::string id = state_text(document, "id");
  return id.empty() ? state_text(document, "full_name") : id;
}

const Json* find_document(const Json& instance, const std::string& document_id) {
  for (const auto& d : documents_of(instance))
    if (d.is_object() && document_id_of(d) == document_id) return &d;
  return nullptr;
}

}  // namespace orvane::standin
