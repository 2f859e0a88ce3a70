#include "platform/standin/apps/powerpoint_app.h"

#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/office_common.h"

namespace orvane::standin {
namespace {

using office::bad_index;
using office::disconnected;
using office::list_of;

constexpr const char* kPresentations = "presentations";
constexpr std::int64_t kMsoTrue = -1;
constexpr std::int64_t kMsoFalse = 0;

AutoValue tri_state(bool value) {
  return value ? kMsoTrue : kMsoFalse;
}

// An object of one slide (by position): the slide's faults are its own.
class SlideNodeObject : public office::DocumentPartObject {
 public:
  SlideNodeObject(std::string instance_id, std::string pres_id, std::size_t slide)
      : DocumentPartObject(std::move(instance_id), kPresentations, std::move(pres_id), "slides",
                           slide, true) {}

 protected:
  const Json& slide(const ModelContext& ctx) const { return part(ctx); }
  const Json& shapes(const ModelContext& ctx) const { return list_of(slide(ctx), "shapes"); }
};

// A shape, its text frame or its text range: a shape given as a node has its own faults.
class ShapePart final : public SlideNodeObject {
 public:
  enum class Part { shape, text_frame, text_range };

  ShapePart(std::string instance_id, std::string pres_id, std::size_t slide, std::size_t shape,
            Part part)
      : SlideNodeObject(std::move(instance_id), std::move(pres_id), slide),
        shape_(shape),
        part_(part) {}

  std::string type_name() const override {
    switch (part_) {
      case Part::shape:
        return "Shape";
      case Part::text_frame:
        return "TextFrame";
      case Part::text_range:
        return "TextRange";
    }
    return "Shape";
  }
  const Json* state_node(const ModelContext& ctx) const override {
    const Json* s = SlideNodeObject::state_node(ctx);
    if (!s) return nullptr;
    const Json& all = list_of(*s, "shapes");
    return shape_ < all.size() && all[shape_].is_object() ? &all[shape_] : s;
  }

  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>&) override {
    const Json& s = shape(ctx);
    const std::string text = s.is_string() ? s.get<std::string>() : state_text(s, "text");
    switch (part_) {
      case Part::shape:
        if (member == "Name") return s.is_object() ? state_text(s, "name") : std::string();
        if (member == "HasTextFrame") return tri_state(has_text_frame(s));
        if (member == "TextFrame") {
          if (!has_text_frame(s))
            throw AutomationError("This shape does not have a text frame.", E_FAIL_CODE);
          return part(ctx, Part::text_frame);
        }
        break;
      case Part::text_frame:
        if (member == "HasText") return tri_state(!text.empty());
        if (member == "TextRange") return part(ctx, Part::text_range);
        break;
      case Part::text_range:
        if (member == "Text") return text;
        if (member == "Length") return office::utf16_length(text);
        break;
    }
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }

 private:
  static bool has_text_frame(const Json& s) {
    if (!s.is_object()) return true;
    auto v = s.find("has_text_frame");
    return v == s.end() || !v->is_boolean() || v->get<bool>();
  }
  const Json& shape(const ModelContext& ctx) const {
    const Json& all = shapes(ctx);
    if (shape_ >= all.size()) disconnected();
    return all[shape_];
  }
  AutoValue part(ModelContext& ctx, Part part) const {
    return ctx.object(std::make_shared<ShapePart>(instance_id(), doc_id_, index_, shape_, part));
  }

  std::size_t shape_;
  Part part_;
};

class Shapes final : public office::PositionalCollection<SlideNodeObject> {
 public:
  using PositionalCollection::PositionalCollection;
  std::string type_name() const override { return "Shapes"; }

 private:
  std::size_t count(const ModelContext& ctx) const override { return shapes(ctx).size(); }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(
        std::make_shared<ShapePart>(instance_id(), doc_id_, index_, i, ShapePart::Part::shape));
  }
  AutoValue member_named(ModelContext& ctx, const AutoValue& name) const override {
    const Json& all = shapes(ctx);
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].is_object() && state_text(all[i], "name") == name.as_text())
        return member_at(ctx, i);
    bad_index(name);
  }
};

class Slide final : public SlideNodeObject {
 public:
  using SlideNodeObject::SlideNodeObject;
  std::string type_name() const override { return "Slide"; }
  AutoValue get(ModelContext& ctx, const std::string& member,
                const std::vector<AutoValue>& args) override {
    slide(ctx);
    if (member == "SlideIndex" || member == "SlideNumber")
      return static_cast<std::int64_t>(index_ + 1);
    if (member == "Shapes")
      return office::collection_or_item(
          ctx, std::make_shared<Shapes>(instance_id(), doc_id_, index_), args);
    if (member == "Application") return ctx.application(instance_id());
    unknown_member(member);
  }
};

class Slides final : public office::PositionalCollection<office::DocumentNodeObject> {
 public:
  Slides(std::string instance_id, std::string pres_id)
      : PositionalCollection(std::move(instance_id), kPresentations, std::move(pres_id)) {}
  std::string type_name() const override { return "Slides"; }

 private:
  std::size_t count(const ModelContext& ctx) const override {
    return list_of(doc(ctx), "slides").size();
  }
  AutoValue member_at(ModelContext& ctx, std::size_t i) const override {
    return ctx.object(std::make_shared<Slide>(instance_id(), doc_id_, i));
  }
};

class Presentation final : public office::OfficeDocument {
 public:
  Presentation(std::string instance_id, std::string pres_id)
      : OfficeDocument(std::move(instance_id), kPresentations, std::move(pres_id), "Presentation",
                       "BuiltInDocumentProperties") {}

 private:
  AutoValue own_member(ModelContext& ctx, const Json&, const std::string& member,
                       const std::vector<AutoValue>& args) override {
    if (member == "Slides")
      return office::collection_or_item(ctx, std::make_shared<Slides>(instance_id(), doc_id_),
                                        args);
    unknown_member(member);
  }
};

const office::DocumentListTraits kPresentationsList{.type = "Presentations",
                                                    .protected_view = false};

struct PowerPointModel {
  using document_type = Presentation;
  static constexpr const char* key = kPresentations;
  // Visible is an MsoTriState and cannot be set here.
  static inline const office::ApplicationTraits application{.product_name = "Microsoft PowerPoint",
                                                            .visible = kMsoTrue};
  static constexpr const char* documents_member = "Presentations";
  static constexpr const office::DocumentListTraits& documents = kPresentationsList;
  static constexpr const office::DocumentListTraits* protected_view_windows = nullptr;
  static constexpr const char* active_member = "ActivePresentation";
  static constexpr const char* active_key = "active_presentation";
  static constexpr const char* no_active_document =
      "Application.ActivePresentation : Invalid request.  There is no active presentation.";
  static constexpr const char* window_document = "Presentation";
  static constexpr bool window_application = true;
};
using Application = office::OfficeApplication<PowerPointModel>;

}  // namespace

std::shared_ptr<const AppModel> make_powerpoint_app_model() {
  return std::make_shared<office::DocumentAppModel<Application, Presentation>>(kPresentations);
}

}  // namespace orvane::standin
