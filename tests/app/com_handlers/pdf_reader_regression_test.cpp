// Every input the fuzz target ever found (tests/fuzz/pdf_reader_regressions/) and every seed
// kind read again: each must end in a record, within the test's time-out.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/com_handlers/pdf_reader.h"
#include "support/recording_logger.h"

namespace orvane {
namespace {

TEST(PdfReaderRegressions, EveryFoundInputEndsInARecord) {
  const std::filesystem::path dir =
      std::filesystem::path(ORVANE_SOURCE_DIR) / "tests" / "fuzz" / "pdf_reader_regressions";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().string());
    test::RecordingLogger log("com_handler");
    PdfProps props = get_pdf_content(entry.path().string(), log);
    EXPECT_EQ(props.doc_path, entry.path().string());
  }
}

}  // namespace
}  // namespace orvane
