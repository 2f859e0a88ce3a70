#include "app/com_handlers/powerpoint_com_handler.h"

#include <algorithm>
#include <stdexcept>

#include "app/com_handlers/office_document.h"
#include "app/entry.h"

namespace orvane {
namespace {

constexpr const char* kProperties = "BuiltInDocumentProperties";

}  // namespace

PowerPointComHandler::PowerPointComHandler(AutomationRuntime& runtime, Logger& log)
    : BaseComHandler("PowerPoint.Application",
                     {"pot", "pps", "ppt", "potm", "potx", "ppsm", "ppsx", "pptm", "pptx"}, false,
                     runtime, log) {}

std::string PowerPointComHandler::slide_text(const AutoValue& slide, std::int64_t number) {
  std::string text = "Slide " + std::to_string(number) + ":\n";
  for (const AutoValue& shape : slide.get("Shapes").enumerate()) {
    // PowerPoint answers these with -1 for true: tested by truth.
    if (!shape.get("HasTextFrame").truthy()) continue;
    const AutoValue frame = shape.get("TextFrame");
    if (!frame.get("HasText").truthy()) continue;
    text += frame.get("TextRange").get("Text").as_text();
    text += '\n';
  }
  return text;
}

AutoObject PowerPointComHandler::_get_active_object() {
  std::string first_message;
  try {
    const AutoValue presentation = application_object.get("ActivePresentation");
    if (!presentation.is_object()) throw AutomationError("no active pres detected");
    return presentation.as_object();
  } catch (const std::exception& e) {
    first_message = e.what();
  }
  try {
    const AutoValue window = application_object.get("ActiveProtectedViewWindow");
    if (!window.is_object()) return {};
    const AutoValue presentation = window.get("Presentation");
    log().debug("Protected PowerPoint presentation detected.");
    return presentation.is_object() ? presentation.as_object() : AutoObject();
  } catch (const std::exception& e) {
    throw std::runtime_error("Error getting active PowerPoint presentation: " + first_message +
                             "; " + e.what());
  }
}

std::optional<Json> PowerPointComHandler::_read_active_object(const AutoObject& presentation) {
  PowerpointProps props;

  try {
    props.doc_path = presentation.get("FullName").as_text();
  } catch (const std::exception& e) {
    log().error("Error getting doc path of PowerPoint presentation: %s", e.what());
  }

  // The title first: when the creation date cannot be read, title stays.
  try {
    props.title = text_property(document_property(presentation, kProperties, "Title"));
    if (props.title.empty())
      props.title = name_without_extension(presentation.get("Name").as_text());
    props.creation_date =
        creation_date_text(document_property(presentation, kProperties, "Creation Date"));
  } catch (const std::exception& e) {
    log().error("Error getting built in properties from PPT presentation: %s", e.what());
  }

  try {
    const AutoValue slides = presentation.get("Slides");
    props.slide_count = static_cast<int>(slides.get("Count").as_int());
    if (props.slide_count != 0) {
      Json texts = Json::array();
      int failed = 0;
      const std::int64_t read = std::min<std::int64_t>(props.slide_count, POWERPOINT_SLIDE_LIMIT);
      for (std::int64_t i = 1; i <= read; ++i) {
        try {
          texts.push_back(slide_text(slides.item({AutoValue(i)}), i));
        } catch (const std::exception&) {
          ++failed;  // left out; the others keep their own numbers
        }
      }
      if (failed > 0)
        log().error("Error in processing %d out of %d slides in PPT presentation.", failed,
                    props.slide_count);
      props.content = to_json_text(texts);
    }
  } catch (const std::exception& e) {
    log().error("Error reading PowerPoint presentation: %s", e.what());
  }

  return props.to_json();
}

}  // namespace orvane
