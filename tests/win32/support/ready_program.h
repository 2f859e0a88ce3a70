#pragma once

// A test program (one of tests/win32/programs/, beside the tests) that says it is ready by setting
// a named event whose name it gets as an argument, as the COM test server does.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::win32::test {

class ReadyProgram {
 public:
  // Starts `program` (a file name beside the tests) with `arguments`, then the name of a new
  // event, and waits until the program sets it. failure() says why when it ended first or did not
  // set it within `limit`; the program is then ended.
  ReadyProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
               std::chrono::milliseconds limit);
  // Ends the program if it still runs.
  ~ReadyProgram();
  ReadyProgram(const ReadyProgram&) = delete;
  ReadyProgram& operator=(const ReadyProgram&) = delete;

  bool ready() const { return process_ != nullptr; }
  const std::string& failure() const { return failure_; }
  HANDLE process() const { return process_; }
  // Ends it (TerminateProcess) and waits for it.
  void end();

 private:
  HANDLE process_ = nullptr;
  std::string failure_;
};

}  // namespace orvane::win32::test
