// The table of stand-in application models. Each application's model adds its entry here: the
// name a state file's "model" gives, and the ProgIDs it serves when the state file names none.
#include "platform/standin/apps/document_app.h"
#include "platform/standin/apps/excel_app.h"
#include "platform/standin/apps/outlook_app.h"
#include "platform/standin/apps/pdf_viewer_app.h"
#include "platform/standin/apps/powerpoint_app.h"
#include "platform/standin/apps/redemption_app.h"
#include "platform/standin/apps/word_app.h"
#include "platform/standin/automation_model.h"

namespace orvane::standin {

const std::vector<AppModelEntry>& app_models() {
  static const std::vector<AppModelEntry> models = {
      {DOCUMENT_APP_MODEL, {}, make_document_app_model()},
      {WORD_APP_MODEL, {WORD_PROG_ID}, make_word_app_model()},
      {EXCEL_APP_MODEL, {EXCEL_PROG_ID}, make_excel_app_model()},
      {ACROBAT_APP_MODEL, {"AcroExch.App"}, make_pdf_viewer_model(PdfViewerKind::acrobat)},
      {FOXIT_APP_MODEL,
       {"FoxitPhantomPDF.Application"},
       make_pdf_viewer_model(PdfViewerKind::foxit)},
      {POWER_PDF_APP_MODEL, {"PowerPDF.App"}, make_pdf_viewer_model(PdfViewerKind::power_pdf)},
      {POWERPOINT_APP_MODEL, {POWERPOINT_PROG_ID}, make_powerpoint_app_model()},
      {OUTLOOK_APP_MODEL, {OUTLOOK_APP_PROG_ID}, make_outlook_app_model()},
      {REDEMPTION_APP_MODEL, {REDEMPTION_APP_PROG_ID}, make_redemption_app_model()},
  };
  return models;
}

}  // namespace orvane::standin
