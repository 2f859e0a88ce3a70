#pragma once

// What the automation tests and their COM server (programs/com_test_server.cpp) agree on. The
// server is an out-of-process automation server. Started as `com_test_server.exe <event>` it
// presents the automation port's contract application (tests/contract/automation_contract.h: an
// application object, a collection of two documents, document properties of every value kind)
// and members of every VARIANT kind the backend reads; it registers its ProgID, its application
// as the ProgID's active object, and its first document in the running object table under a file
// moniker, as a word processor does. Started as `com_test_server.exe word <state-file> <event>`
// it is Word ("Word.Application", support/com_word_model.h); as
// `com_test_server.exe acrobat <pdf-path> [<pages> <page>] <event>` Adobe Acrobat
// ("AcroExch.App", support/com_acrobat_model.h).

#include <windows.h>

namespace orvane::win32::test {

inline constexpr wchar_t COM_TEST_PROG_ID[] = L"Orvane.AutomationTest";
// {5C7A1E2B-3D4F-4A6B-9C8D-7E6F5A4B3C2D}
inline constexpr CLSID COM_TEST_CLSID = {
    0x5c7a1e2b, 0x3d4f, 0x4a6b, {0x9c, 0x8d, 0x7e, 0x6f, 0x5a, 0x4b, 0x3c, 0x2d}};
// The display name of the first document's file moniker in the running object table.
inline constexpr wchar_t COM_TEST_DOCUMENT_PATH[] = L"C:\\Orvane Tests\\report.docx";
// The program, beside the tests.
inline constexpr wchar_t COM_TEST_SERVER_PROGRAM[] = L"com_test_server.exe";

// The text of the first document, which Range(start, end) slices.
inline constexpr wchar_t COM_TEST_DOCUMENT_TEXT[] = L"Quarterly report: revenue up.";

// The exception the member Fail raises.
inline constexpr wchar_t COM_TEST_FAILURE_TEXT[] = L"The document is locked for editing.";
inline constexpr wchar_t COM_TEST_FAILURE_SOURCE[] = L"Orvane.AutomationTest";
inline constexpr LONG COM_TEST_FAILURE_SCODE = static_cast<LONG>(0x800A1066);

// The applications the content worker's readers read. The class ids are the tests' own.
inline constexpr wchar_t WORD_MODE[] = L"word";
inline constexpr wchar_t WORD_PROG_ID[] = L"Word.Application";
// {5304483F-AC58-4010-983E-D86E4CEF9185}
inline constexpr CLSID WORD_TEST_CLSID = {
    0x5304483f, 0xac58, 0x4010, {0x98, 0x3e, 0xd8, 0x6e, 0x4c, 0xef, 0x91, 0x85}};

inline constexpr wchar_t ACROBAT_MODE[] = L"acrobat";
inline constexpr wchar_t ACROBAT_PROG_ID[] = L"AcroExch.App";
// {C9261D00-7092-4680-A624-C0BB192C3D73}
inline constexpr CLSID ACROBAT_TEST_CLSID = {
    0xc9261d00, 0x7092, 0x4680, {0xa6, 0x24, 0xc0, 0xbb, 0x19, 0x2c, 0x3d, 0x73}};

}  // namespace orvane::win32::test
