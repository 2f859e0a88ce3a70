#pragma once

// What the automation tests and their COM server (programs/com_test_server.cpp) agree on. The
// server is an out-of-process automation server that presents the automation port's contract
// application (tests/contract/automation_contract.h: an application object, a collection of two
// documents, document properties of every value kind) and members of every VARIANT kind the
// backend reads; it registers its ProgID, its application as the ProgID's active object, and its
// first document in the running object table under a file moniker, as a word processor does.

#include <windows.h>

namespace orvane::win32::test {

inline constexpr wchar_t COM_TEST_PROG_ID[] = L"Orvane.AutomationTest";
// {5C7A1E2B-3D4F-4A6B-9C8D-7E6F5A4B3C2D}
inline constexpr CLSID COM_TEST_CLSID = {
    0x5c7a1e2b, 0x3d4f, 0x4a6b, {0x9c, 0x8d, 0x7e, 0x6f, 0x5a, 0x4b, 0x3c, 0x2d}};
inline constexpr wchar_t COM_TEST_CLSID_TEXT[] = L"{5C7A1E2B-3D4F-4A6B-9C8D-7E6F5A4B3C2D}";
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

}  // namespace orvane::win32::test
