// How the program reaches the PDF reader on POSIX: the module orvane_pdf.so, found beside the
// program or in the build directory, loaded at the first PDF; a candidate that is missing, not a
// module or not this build's reader is passed over, and none at all is an error naming each.
#include "platform/pdf_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "app/com_handlers/pdf_reader_entry.h"
#include "support/pdf_builder.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

fs::path built_module() {
  return fs::path(ORVANE_TEST_BINARY_DIR) / "orvane_pdf.so";
}

TEST(PdfModule, TheBuiltModuleIsACandidateAndReadsAPdf) {
  const auto candidates = platform::pdf_module_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front().filename(), "orvane_pdf.so");
  EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                          [](const fs::path& c) { return fs::equivalent(c, built_module()); }));

  test::TempDir dir;
  const fs::path file = dir.path() / "Letter.pdf";
  test::PdfBuilder().text_page({"Engagement letter"}).write(file);
  const PdfReaderEntry& entry = platform::pdf_reader_entry();
  EXPECT_EQ(&entry, &platform::pdf_reader_entry()) << "loaded once";
  test::RecordingLogger log;
  const PdfProps props = entry.get_pdf_content(file.string(), log);
  EXPECT_THAT(props.content, HasSubstr("Engagement letter"));
  EXPECT_EQ(props.title, "Letter");
}

TEST(PdfModule, CandidatesThatAreNotTheReaderArePassedOverAndNoneLeftIsAnError) {
  test::TempDir dir;
  const fs::path missing = dir.path() / "missing.so";
  const fs::path text = dir.path() / "text.so";
  std::ofstream(text) << "not a module";
  // A shared object every process has, without the reader's entry: the C library.
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::strlen), &info), 0);
  const fs::path other = info.dli_fname;

  try {
    platform::load_pdf_reader_entry({missing, text, other});
    FAIL() << "loaded a reader from no reader";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(std::string(e.what()), AllOf(HasSubstr("missing.so"), HasSubstr("text.so"),
                                             HasSubstr(other.string() + ": no PDF reader entry")));
  }
  EXPECT_THROW(platform::load_pdf_reader_entry({}), std::runtime_error);

  const PdfReaderEntry& entry = platform::load_pdf_reader_entry({missing, text, built_module()});
  EXPECT_EQ(entry.version, PDF_READER_ENTRY_VERSION);
  EXPECT_NE(entry.get_pdf_content, nullptr);
}

}  // namespace
}  // namespace orvane
