#pragma once

// The three PDF viewers: Adobe Acrobat ("AcroExch.App"), Foxit PDF Editor
// ("FoxitPhantomPDF.Application") and Kofax Power PDF ("PowerPDF.App"). Each instance has open
// documents, one of them active in a view; a document knows its file (the JavaScript object's
// device-independent `path`), its page count and the page shown. The viewers differ only in the
// names of two members: Power PDF's view document gives its document with GetDDDoc and its page
// view with GetDVPageView where the others say GetPDDoc and GetAVPageView.
//
// Instance state: {"id", "documents": [...],
//                  "active_document" (a document id; null for none; absent: the first document)}
// Document state: {"id" (default: the path), "path" (the JavaScript object's path; absent: the
//                  object has no path property), "pages" (default 1), "page" (the page shown,
//                  counted from 1; default 1), "js_object" (false: GetJSObject gives nothing),
//                  "document" (false: the view document gives no document object), "faults"}

#include <memory>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* ACROBAT_APP_MODEL = "acrobat";
inline constexpr const char* FOXIT_APP_MODEL = "foxit";
inline constexpr const char* POWER_PDF_APP_MODEL = "power_pdf";

enum class PdfViewerKind { acrobat, foxit, power_pdf };

std::shared_ptr<const AppModel> make_pdf_viewer_model(PdfViewerKind kind);

}  // namespace orvane::standin
