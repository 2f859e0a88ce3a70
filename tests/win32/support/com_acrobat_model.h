#pragma once

// Adobe Acrobat as the COM test server presents it
// (`com_test_server.exe acrobat <pdf-path> [<pages> <page>] <event>`): one instance showing one
// PDF file in its active view. The viewer only says which file is shown and which page is in
// view; the Acrobat reader (src/app/com_handlers/adobe_com_handler.cpp) then reads the file's text
// from disk itself.
//
// The members are those the reader walks and the stand-in viewer model has
// (src/platform/standin/apps/pdf_viewer_app.h); any other name answers DISP_E_UNKNOWNNAME:
//   App: GetActiveDoc(), GetNumAVDocs()
//   AVDoc: GetPDDoc(), GetAVPageView()
//   PDDoc: GetJSObject(), GetNumPages()
//   JSObject: path (device-independent: C:\Docs\a.pdf is /C/Docs/a.pdf, \\server\share\a.pdf is
//     //server/share/a.pdf), numPages
//   AVPageView: GetPageNum() (counted from 0)

#include <string>

#include "win32/support/com_server_support.h"

namespace orvane::win32::test {

// The JavaScript object's path of a Windows path.
std::wstring device_independent_path(const std::wstring& windows_path);

// What the server registers for Acrobat: the application as the active object and as what
// CoCreateInstance gives (Acrobat runs once). `page` counts from 1.
ServedApplication acrobat_application(const std::wstring& pdf_path, LONG pages, LONG page);

}  // namespace orvane::win32::test
