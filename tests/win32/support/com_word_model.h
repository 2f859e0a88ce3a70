#pragma once

// Word as the COM test server presents it (`com_test_server.exe word <state-file> <event>`): one
// visible instance with at most one open document, described by a state file that is read again
// at every call, so a test can change the document while a reader holds its objects.
//
// The members are those the Word reader walks (src/app/com_handlers/word_com_handler.cpp) and the
// stand-in Word model has (src/platform/standin/apps/word_app.h); any other name answers
// DISP_E_UNKNOWNNAME:
//   Application: Visible, ActiveDocument, ActiveProtectedViewWindow (Nothing),
//     ProtectedViewWindows (none), Name, Documents, Application, Parent
//   Documents / ProtectedViewWindows: Count, Item(index from 1, or name or full name) (the default
//     member), _NewEnum
//   Document: FullName, BuiltInDocumentProperties (or BuiltInDocumentProperties(name)), Name,
//     Content, Range(start = 0, end = length), Sections, Application
//   Range: Start, End, Text, Application (positions in UTF-16 code units, clamped to the text)
//   DocumentProperties: Count, Item(name or index) (the default member), _NewEnum; a built-in name
//     the state does not give has an empty value
//   DocumentProperty: Name, Value
//   Sections: Count (1), Item(index), _NewEnum; Section: Index, Headers, Footers
//   HeadersFooters: Count (3), Item(index), _NewEnum; HeaderFooter: Index, Range (Text)
//
// The state file, UTF-8: `key=value` lines up to the first empty line, then the document's text:
//   full_name=C:\Orvane Tests\Memo.docx     absent: no document is open
//   title=Quarterly memo                    BuiltInDocumentProperties("Title")
//   creation_date=2024-05-01T08:30:00       ("Creation Date"), a VT_DATE
//   pages=2                                 ("Number of pages")
//   header=Orvane Tests Ltd                 the primary header of the one section
//   footer=Confidential                     its primary footer
//   visible=false                           Application.Visible (default true)
// A document whose state file has gone answers "The object invoked has disconnected from its
// clients." (RPC_E_DISCONNECTED), as a closed document does.

#include <filesystem>
#include <optional>
#include <string>

#include "win32/support/com_server_support.h"

namespace orvane::win32::test {

struct WordDocumentState {
  std::string full_name;
  std::string title;
  std::string creation_date;  // "YYYY-MM-DDTHH:MM:SS"; empty: none
  int pages = 0;              // 0: none
  std::string header;
  std::string footer;
  bool visible = true;
  std::string text;
};

// Writes the state file (whole, by rename).
void write_word_state(const std::filesystem::path& file, const WordDocumentState& state);
// The state as the file says now; absent when the file cannot be read.
std::optional<WordDocumentState> read_word_state(const std::filesystem::path& file);

// What the server registers for Word: the application as the active object and as what
// CoCreateInstance gives (Word runs once), and the open document in the running object table
// under its full name.
ServedApplication word_application(const std::filesystem::path& state_file);

}  // namespace orvane::win32::test
