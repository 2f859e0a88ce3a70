#include "app/com_handlers/adobe_com_handler.h"

#include <stdexcept>

namespace orvane {

AdobeComHandler::AdobeComHandler(std::shared_ptr<PdfContentCache> contents,
                                 AutomationRuntime& runtime, Logger& log)
    : BaseComHandler("AcroExch.App", {}, true, runtime, log), contents_(std::move(contents)) {}

AutoObject AdobeComHandler::_get_active_object() {
  log().debug("[ADOBE-DIAG] application object: %s", application_object.description());
  AutoValue doc;
  try {
    doc = application_object.call("GetActiveDoc");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Error getting active Acrobat document: ") + e.what());
  }
  return doc.is_object() ? doc.as_object() : AutoObject();
}

std::string AdobeComHandler::_get_doc_path(const AutoObject& pd_doc) {
  return viewer_doc_path(pd_doc, "No JavaScript object found.", "No path attribute found for pdf");
}

std::optional<Json> AdobeComHandler::_read_active_object(const AutoObject& av_doc) {
  PdfProps props;

  AutoObject pd_doc;
  try {
    AutoValue value = av_doc.call("GetPDDoc");
    if (!value.is_object()) throw std::runtime_error("No Acrobat PDDoc found.");
    pd_doc = value.as_object();
  } catch (const std::exception& e) {
    log().error("GetPDDoc failed: %s", e.what());
    return std::nullopt;
  }

  try {
    props.doc_path = _get_doc_path(pd_doc);
    if (props.doc_path.empty()) throw std::runtime_error("Path not found for Acrobat document.");
  } catch (const std::exception& e) {
    log().error("_get_doc_path failed: %s", e.what());
    return std::nullopt;
  }
  log().debug("doc_path='%s'", props.doc_path);

  try {
    PdfProps content = contents_->read(props.doc_path);
    props.content = std::move(content.content);
    props.images = std::move(content.images);
    props.metadata = std::move(content.metadata);
    props.title = std::move(content.title);
    props.creation_date = std::move(content.creation_date);
  } catch (const std::exception& e) {
    log().error("get_pdf_content failed: %s", e.what());
  }

  try {
    props.page_count = static_cast<int>(pd_doc.call("GetNumPages").as_int());
    props.first_page = 1;
    props.last_page = props.page_count;
    props.current_page =
        static_cast<int>(av_doc.call("GetAVPageView").call("GetPageNum").as_int() + 1);
    log().debug("page_count=%d current_page=%d", props.page_count, props.current_page);
  } catch (const std::exception& e) {
    log().warning("page info failed: %s", e.what());
  }
  return props.to_json();
}

}  // namespace orvane
