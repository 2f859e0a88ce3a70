#include "platform/standin/apps/pdf_viewer_app.h"

#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

struct Names {
  std::string application;  // type names, for fault keys
  std::string view_document;
  std::string document;
  std::string page_view;
  std::string document_member;   // view document -> document
  std::string page_view_member;  // view document -> page view
};

Names names_of(PdfViewerKind kind) {
  if (kind == PdfViewerKind::power_pdf)
    return {"App", "DVDoc", "DDDoc", "DVPageView", "GetDDDoc", "GetDVPageView"};
  return {"App", "AVDoc", "PDDoc", "AVPageView", "GetPDDoc", "GetAVPageView"};
}

using office::disconnected;

constexpr const char* kDocuments = "documents";
// A viewer document's id: its "id", else its "path".
constexpr const char* kIdFallback = "path";

const Json* find_viewer_document(const Json& instance, const std::string& id) {
  return office::find_node(instance, kDocuments, id, kIdFallback);
}

bool flag(const Json& node, const char* key) {
  auto it = node.find(key);
  return it == node.end() || !it->is_boolean() || it->get<bool>();
}

std::int64_t number(const Json& node, const char* key, std::int64_t fallback) {
  auto it = node.find(key);
  return it != node.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Every object below one document: the view document, the document, its JavaScript object and
// the page view. They differ in their members only.
class DocumentPart final : public ModelObject {
 public:
  enum class Part { view_document, document, js_object, page_view };

  DocumentPart(std::string instance_id, std::string document_id, Part part, Names names)
      : ModelObject(std::move(instance_id)),
        document_id_(std::move(document_id)),
        part_(part),
        names_(std::move(names)) {}

  std::string type_name() const override {
    switch (part_) {
      case Part::view_document:
        return names_.view_document;
      case Part::document:
        return names_.document;
      case Part::js_object:
        return "JSObject";
      case Part::page_view:
        return names_.page_view;
    }
    return {};
  }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* inst = ctx.find_instance(instance_id());
    return inst ? find_viewer_document(*inst, document_id_) : nullptr;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json* doc = find_viewer_document(instance(ctx), document_id_);
    if (!doc) disconnected();
    switch (part_) {
      case Part::view_document:
        if (member == names_.document_member)
          return flag(*doc, "document") ? part(ctx, Part::document) : AutoValue();
        if (member == names_.page_view_member) return part(ctx, Part::page_view);
        break;
      case Part::document:
        if (member == "GetJSObject")
          return flag(*doc, "js_object") ? part(ctx, Part::js_object) : AutoValue();
        if (member == "GetNumPages") return number(*doc, "pages", 1);
        break;
      case Part::js_object:
        if (member == "path" && doc->contains("path")) return state_value((*doc)["path"]);
        if (member == "numPages") return number(*doc, "pages", 1);
        break;
      case Part::page_view:
        if (member == "GetPageNum") return number(*doc, "page", 1) - 1;
        break;
    }
    unknown_member(member);
  }

 private:
  AutoValue part(ModelContext& ctx, Part part) const {
    return ctx.object(std::make_shared<DocumentPart>(instance_id(), document_id_, part, names_));
  }

  std::string document_id_;
  Part part_;
  Names names_;
};

class ViewerApplication final : public ModelObject {
 public:
  ViewerApplication(std::string instance_id, Names names)
      : ModelObject(std::move(instance_id)), names_(std::move(names)) {}

  std::string type_name() const override { return names_.application; }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& inst = instance(ctx);
    if (member == "GetActiveDoc") {
      const Json* doc = office::named_or_first(inst, "active_document", kDocuments, kIdFallback);
      if (!doc) return {};
      return ctx.object(std::make_shared<DocumentPart>(instance_id(),
                                                       office::node_id_of(*doc, kIdFallback),
                                                       DocumentPart::Part::view_document, names_));
    }
    if (member == "GetNumAVDocs")
      return static_cast<std::int64_t>(office::list_of(inst, kDocuments).size());
    unknown_member(member);
  }

 private:
  Names names_;
};

class PdfViewerModel final : public AppModel {
 public:
  explicit PdfViewerModel(PdfViewerKind kind) : names_(names_of(kind)) {}

  std::shared_ptr<ModelObject> application(const std::string& instance_id) const override {
    return std::make_shared<ViewerApplication>(instance_id, names_);
  }

 private:
  Names names_;
};

}  // namespace

std::shared_ptr<const AppModel> make_pdf_viewer_model(PdfViewerKind kind) {
  return std::make_shared<PdfViewerModel>(kind);
}

}  // namespace orvane::standin
