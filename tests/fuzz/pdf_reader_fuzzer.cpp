// libFuzzer target for the PDF content reader: every input is written to a file and read with
// get_pdf_content, which must end in a record whatever the bytes are. Built by the opt-in "fuzz"
// preset (clang); see tests/fuzz/README.md.
//
// With ORVANE_FUZZ_SEEDS=<folder> in the environment, the target first writes its seed documents
// there (the kinds of file the reader's tests make) and the run can start from them.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/com_handlers/pdf_reader.h"
#include "support/pdf_builder.h"

namespace {

class SilentLogger final : public orvane::Logger {
 public:
  const std::string& name() const override { return name_; }
  bool enabled(orvane::LogLevel) const override { return false; }
  void log(orvane::LogLevel, std::string, std::exception_ptr) override {}

 private:
  std::string name_ = "com_handler";
};

void write_seeds(const std::filesystem::path& dir) {
  using namespace orvane::test;
  std::filesystem::create_directories(dir);
  const std::string text = PdfBuilder()
                               .text_page({"Agreement", "between the parties"})
                               .info("Title", std::string("\xFE\xFF\x00T\x00i", 6))
                               .info("CreationDate", "D:20230115093000Z")
                               .bytes();
  write_file(dir / "text.pdf", text);
  write_file(dir / "damaged.pdf", with_damaged_page_tree(text));
  write_file(dir / "password.pdf", PdfBuilder().text_page({"x"}).user_password("pw").bytes());
  write_file(dir / "loop.pdf", PdfBuilder().looping_page_tree().bytes());
  write_file(
      dir / "images.pdf",
      PdfBuilder()
          .page(PdfPage{{}, {PdfImage(40, 30, "/DeviceRGB", gradient_pixels(40, 30, 3))}})
          .page(PdfPage{{}, {PdfImage(16, 16, "/DeviceCMYK", gradient_pixels(16, 16, 4))}})
          .page(PdfPage{{},
                        {PdfImage(16, 16, "/DeviceRGB",
                                  jpeg_of(gradient_pixels(16, 16, 3), 16, 16, 3), "/DCTDecode")}})
          .bytes());
}

std::string input_file() {
  return (std::filesystem::temp_directory_path() /
          ("orvane-pdf-fuzz-" + std::to_string(::getpid()) + ".pdf"))
      .string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("ORVANE_FUZZ_SEEDS")) write_seeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SilentLogger log;
  static const std::string path = input_file();
  orvane::test::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
  orvane::PdfProps props = orvane::get_pdf_content(path, log);
  (void)props;
  return 0;
}
