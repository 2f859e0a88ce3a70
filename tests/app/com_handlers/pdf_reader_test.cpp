// The PDF content reader on files the tests write: text through the primary and the fall-back
// path, the document information with its dates, the images of documents without text, bad
// input, and the record kept for an unchanged file.
#include "app/com_handlers/pdf_reader.h"
#include "app/com_handlers/pdf_content_cache.h"
#include "app/com_handlers/pdf_reader_entry.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <vips/vips8>

#include <filesystem>
#include <thread>

#include "support/base64_decode.h"
#include "support/fake_clock.h"
#include "support/pdf_builder.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::PdfBuilder;
using test::PdfImage;
using test::PdfPage;

struct DecodedPng {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string pixels;
};

DecodedPng decode_png(const std::string& base64_png) {
  const std::optional<std::string> png = test::decode_base64(base64_png);
  EXPECT_TRUE(png) << "not Base64";
  if (!png || png->size() < 4) return {};
  EXPECT_EQ(png->substr(1, 3), "PNG");
  vips::VImage image = vips::VImage::new_from_buffer(png->data(), png->size(), "");
  std::size_t size = 0;
  void* memory = image.write_to_memory(&size);
  DecodedPng out{image.width(), image.height(), image.bands(),
                 std::string(static_cast<char*>(memory), size)};
  g_free(memory);
  return out;
}

class PdfReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const PdfBuilder& builder) {
    auto path = dir_.path() / name;
    builder.write(path);
    return path.string();
  }
  std::string write_bytes(const std::string& name, const std::string& bytes) {
    auto path = dir_.path() / name;
    test::write_file(path, bytes);
    return path.string();
  }

  test::TempDir dir_{"orvane-pdf"};
  test::RecordingLogger log_{"com_handler"};
};

TEST_F(PdfReaderTest, TheWholeTextComesThroughThePrimaryPathWithItsMetadata) {
  std::string path =
      write("Contract.final.pdf", PdfBuilder()
                                      .text_page({"Services Agreement", "between the parties"})
                                      .text_page({"Second page text"})
                                      .info("Author", "Ann Smith")
                                      .info("CreationDate", "D:20230115093000Z")
                                      .info("ModDate", "D:20230115")
                                      .info("Custom_key", "value"));
  PdfProps props = get_pdf_content(path, log_);

  EXPECT_EQ(props.doc_path, path);
  EXPECT_EQ(props.title, "Contract.final");
  EXPECT_NE(props.content.find("Services Agreement"), std::string::npos);
  EXPECT_NE(props.content.find("Second page text"), std::string::npos);
  EXPECT_EQ(props.content.front(), 'S') << "trimmed at the start";
  EXPECT_EQ(props.content.back(), 't') << "trimmed at the end";
  EXPECT_TRUE(props.images.empty());
  EXPECT_EQ(props.metadata["Author"], "Ann Smith");
  EXPECT_EQ(props.metadata["CreationDate"], "2023-01-15T09:30:00");
  EXPECT_EQ(props.metadata["ModDate"], "2023-01-15T00:00:00");
  EXPECT_EQ(props.metadata["Custom_key"], "value");
  EXPECT_EQ(props.creation_date, "2023-01-15T09:30:00");
  // The viewer readers fill these.
  EXPECT_EQ(props.page_count, 1);
  EXPECT_EQ(props.current_page, 1);
  EXPECT_EQ(props.first_page, 0);
  EXPECT_EQ(props.last_page, 0);
  EXPECT_TRUE(log_.lines_at(LogLevel::error).empty());
}

// The extractor ends lines as its system does (CRLF on Windows); the text the reader gives ends
// them with "\n" on every system, through either path, so an event is the same wherever it is made.
TEST_F(PdfReaderTest, LinesEndWithANewlineOnEverySystem) {
  PdfBuilder builder;
  builder.text_page({"first line", "second line"}).text_page({"next page"});
  const std::string whole = write("lines.pdf", builder);
  const std::string damaged =
      write_bytes("lines-damaged.pdf", test::with_damaged_page_tree(builder.bytes()));
  for (const std::string& path : {whole, damaged}) {
    SCOPED_TRACE(path);
    const PdfProps props = get_pdf_content(path, log_);
    EXPECT_EQ(props.content.find('\r'), std::string::npos);
    EXPECT_NE(props.content.find("first line\n"), std::string::npos) << props.content;
    EXPECT_NE(props.content.find("second line"), std::string::npos) << props.content;
  }
  EXPECT_EQ(log_.count_starting("Primary PDF extraction failed: "), 1u) << "one of each path";
}

TEST_F(PdfReaderTest, MetadataDatesAreNormalisedOrLeftAsTheyWere) {
  struct Case {
    std::string creation;
    std::string mod;
    std::string creation_out;
    std::string mod_out;
    bool error;
  } cases[] = {
      {"D:20230115093000Z", "D:20230115093000+02'00'", "2023-01-15T09:30:00", "2023-01-15T09:30:00",
       false},
      // D:202301 has day 00.
      {"D:20230115", "D:202301", "2023-01-15T00:00:00", "D:202301", true},
      // Month 00: logged, and ModDate (after it) stays as decoded.
      {"D:2023", "D:20230115", "D:2023", "D:20230115", true},
      // Normalised before the failure stays normalised.
      {"D:20240229120000", "D:20230229", "2024-02-29T12:00:00", "D:20230229", true},
      {"20230115", "Jan 2023", "20230115", "Jan 2023", false},
      // The digits of a short date's zone count among the fourteen.
      {"D:2023011509+01", "D:19991231235959-05'00'", "2023-01-15T09:01:00", "1999-12-31T23:59:59",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creation + " / " + c.mod);
    test::RecordingLogger log("com_handler");
    std::string path = write(
        "dates.pdf",
        PdfBuilder().text_page({"dated"}).info("CreationDate", c.creation).info("ModDate", c.mod));
    PdfProps props = get_pdf_content(path, log);
    EXPECT_EQ(props.metadata["CreationDate"], c.creation_out);
    EXPECT_EQ(props.metadata["ModDate"], c.mod_out);
    EXPECT_EQ(props.creation_date, c.creation_out);
    EXPECT_EQ(log.count_starting("error decoding pdf metadata: "), c.error ? 1u : 0u);
  }
}

TEST(SafeDecodeTest, EachKindOfValueBecomesText) {
  struct Case {
    const char* what;
    QPDFObjectHandle value;
    std::string text;
  } cases[] = {
      {"FE FF title",
       QPDFObjectHandle::newString(std::string("\xFE\xFF\x00T\x00\xE9\xD8\x3D\xDE\x00", 10)),
       "T\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-8", QPDFObjectHandle::newString("caf\xC3\xA9"), "caf\xC3\xA9"},
      {"PDFDocEncoding loses what is above 127", QPDFObjectHandle::newString("caf\xE9!"), "caf!"},
      {"odd-length UTF-16", QPDFObjectHandle::newString(std::string("\xFE\xFF\x00T\x00", 5)),
       "b'\\xfe\\xff\\x00T\\x00'"},
      {"unpaired surrogate", QPDFObjectHandle::newString(std::string("\xFE\xFF\xD8\x3D", 4)),
       "b'\\xfe\\xff\\xd8='"},
      {"name", QPDFObjectHandle::newName("/Approved"), "/Approved"},
      {"integer", QPDFObjectHandle::newInteger(42), "42"},
      {"dictionary", QPDFObjectHandle::parse("<< /A 1 >>"), "<< /A 1 >>"},
      {"array", QPDFObjectHandle::parse("[ 1 (x) ]"), "[ 1 (x) ]"},
      {"null", QPDFObjectHandle::newNull(), ""},
      {"nothing", QPDFObjectHandle(), ""},
  };
  for (auto& c : cases) EXPECT_EQ(_safe_decode(c.value), c.text) << c.what;
}

TEST_F(PdfReaderTest, AFileThePrimaryPathRejectsIsReadByTheFallBackUpToItsLimit) {
  // 200 pages of about 300 characters each: 20000 characters are reached on page 67.
  PdfBuilder builder;
  for (int i = 1; i <= 200; ++i) {
    std::vector<std::string> lines;
    for (int l = 0; l < 6; ++l)
      lines.push_back("Page " + std::to_string(i) + " line " + std::to_string(l) +
                      " of the damaged document, text for the fallback");
    builder.text_page(lines);
  }
  builder.info("Title", "Damaged");
  std::string path = write_bytes("damaged.pdf", test::with_damaged_page_tree(builder.bytes()));

  PdfProps props = get_pdf_content(path, log_);
  EXPECT_EQ(log_.count_starting("Primary PDF extraction failed: "), 1u);
  EXPECT_EQ(log_.count_starting("Fallback PDF extraction failed: "), 0u);
  EXPECT_EQ(props.metadata["Title"], "Damaged");
  // Stops at the first page after which the content has reached the limit.
  std::size_t pages = 0;
  std::size_t before_last = 0;
  for (std::size_t at = 0; (at = props.content.find("line 0 ", at)) != std::string::npos; ++at) {
    ++pages;
  }
  ASSERT_GT(pages, 1u);
  std::string last_page_marker = "Page " + std::to_string(pages) + " line 0";
  before_last = props.content.find(last_page_marker);
  ASSERT_NE(before_last, std::string::npos);
  EXPECT_LT(before_last, PDF_FALLBACK_TEXT_LIMIT) << "the page before the limit was taken";
  EXPECT_GE(props.content.size(), PDF_FALLBACK_TEXT_LIMIT) << "and nothing after it";
  EXPECT_EQ(props.content.find("Page " + std::to_string(pages + 1) + " line 0"), std::string::npos);
  EXPECT_EQ(props.content.back(), '\n');
}

TEST_F(PdfReaderTest, TheFallBackTakesARepeatedFooterOnce) {
  PdfBuilder builder;
  builder.text_pages(5, {"", "Confidential - Page footer"});
  std::string path = write_bytes("footers.pdf", test::with_damaged_page_tree(builder.bytes()));
  PdfProps props = get_pdf_content(path, log_);
  EXPECT_EQ(props.content, "Confidential - Page footer\n");
}

TEST_F(PdfReaderTest, AScannedDocumentGivesItsFirstThreeImagesInGreyAt706By1000) {
  const std::string scan = test::gradient_pixels(2480, 3508, 3);
  PdfBuilder builder;
  for (int i = 0; i < 10; ++i)
    builder.page(PdfPage{{}, {PdfImage{2480, 3508, "/DeviceRGB", scan}}});
  std::string path = write("scan.pdf", builder);

  PdfProps props = get_pdf_content(path, log_);
  EXPECT_EQ(props.content, "");
  EXPECT_EQ(log_.count("no text found in pdf, extracting images"), 1u);
  EXPECT_EQ(log_.count("Extracting images from document: " + path + " with 10 pages!"), 1u);
  ASSERT_EQ(props.images.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(props.images[i].page, i + 1);
    DecodedPng png = decode_png(props.images[i].image);
    EXPECT_EQ(png.width, 706);
    EXPECT_EQ(png.height, 1000);
    EXPECT_EQ(png.bands, 1);
    EXPECT_NEAR(props.images[i].size_mb, 706.0 * 1000 / 1048576, 1e-9);
  }
  EXPECT_EQ(log_.count("Image properties - width: 2480, height: 3508, channels: 3, "
                       "colorspace: /DeviceRGB"),
            3u);
}

TEST_F(PdfReaderTest, EachImageIsReducedOnlyAsFarAsTheLimitAsks) {
  struct Case {
    const char* what;
    PdfImage image;
    int width, height, bands;
    double size_mb;
  } cases[] = {
      {"RGB above the limit goes grey at full size",
       {1200, 900, "/DeviceRGB", test::gradient_pixels(1200, 900, 3)},
       1200,
       900,
       1,
       1200.0 * 900 / 1048576},
      {"CMYK becomes RGB",
       {800, 600, "/DeviceCMYK", test::gradient_pixels(800, 600, 4)},
       800,
       600,
       3,
       800.0 * 600 * 3 / 1048576},
      {"small RGB stays as it is",
       {40, 30, "/DeviceRGB", test::gradient_pixels(40, 30, 3)},
       40,
       30,
       3,
       40.0 * 30 * 3 / 1048576},
      {"an ICCBased array counts as RGB",
       {40, 30, "[/ICCBased << /N 3 >>]", test::gradient_pixels(40, 30, 3)},
       40,
       30,
       3,
       40.0 * 30 * 3 / 1048576},
      {"grey",
       {50, 20, "/DeviceGray", test::gradient_pixels(50, 20, 1)},
       50,
       20,
       1,
       50.0 * 20 / 1048576},
      {"no colour space is RGB",
       {10, 10, "", test::gradient_pixels(10, 10, 3)},
       10,
       10,
       3,
       300.0 / 1048576},
      {"a JPEG stream is decoded by the image library",
       {64, 48, "/DeviceRGB", test::jpeg_of(test::gradient_pixels(64, 48, 3), 64, 48, 3),
        "/DCTDecode"},
       64,
       48,
       3,
       64.0 * 48 * 3 / 1048576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write("image.pdf", PdfBuilder().page(PdfPage{{}, {c.image}}));
    PdfProps props = get_pdf_content(path, log_);
    ASSERT_EQ(props.images.size(), 1u);
    EXPECT_EQ(props.images[0].page, 1);
    EXPECT_NEAR(props.images[0].size_mb, c.size_mb, 1e-9);
    DecodedPng png = decode_png(props.images[0].image);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.bands, c.bands);
  }
}

TEST_F(PdfReaderTest, ColoursSurviveTheConversions) {
  // Pure red as CMYK (raw and as an Adobe CMYK JPEG) and as RGB gone grey.
  const std::string red_cmyk = test::solid_pixels(16, 16, std::string("\x00\xFF\xFF\x00", 4));
  struct Case {
    const char* what;
    PdfImage image;
    std::string pixel;
    int tolerance;
  } cases[] = {
      {"raw CMYK", {16, 16, "/DeviceCMYK", red_cmyk}, std::string("\xFF\x00\x00", 3), 0},
      {"CMYK JPEG",
       {16, 16, "/DeviceCMYK", test::jpeg_of(red_cmyk, 16, 16, 4), "/DCTDecode"},
       std::string("\xFF\x00\x00", 3),
       12},
      // Its file is larger than its pixels: still read as a JPEG, not as raw bytes.
      {"small JPEG",
       {4, 4, "/DeviceRGB",
        test::jpeg_of(test::solid_pixels(4, 4, std::string("\xFF\x00\x00", 3)), 4, 4, 3),
        "/DCTDecode"},
       std::string("\xFF\x00\x00", 3),
       12},
      {"grey by 0.299/0.587/0.114",
       {1200, 900, "/DeviceRGB", test::solid_pixels(1200, 900, "\xC8\x64\x32")},
       std::string(1, static_cast<char>(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5)),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write("colour.pdf", PdfBuilder().page(PdfPage{{}, {c.image}}));
    PdfProps props = get_pdf_content(path, log_);
    ASSERT_EQ(props.images.size(), 1u);
    DecodedPng png = decode_png(props.images[0].image);
    ASSERT_EQ(static_cast<std::size_t>(png.bands), c.pixel.size());
    for (std::size_t b = 0; b < c.pixel.size(); ++b)
      EXPECT_NEAR(static_cast<unsigned char>(png.pixels[b]), static_cast<unsigned char>(c.pixel[b]),
                  c.tolerance);
  }
}

TEST_F(PdfReaderTest, ImageExtractionStopsAtThreeAndSkipsWhatIsNotAnImage) {
  const PdfImage small{8, 8, "/DeviceGray", test::solid_pixels(8, 8, "\x80")};
  PdfImage form;
  form.form = true;
  form.data = "0 0 1 1 re f";
  std::string path =
      write("many.pdf",
            PdfBuilder()
                .page(PdfPage{{}, {form, small}})
                .page(PdfPage{{}, {small, PdfImage{8, 8, "/DeviceGray", "short"}, small, small}})
                .page(PdfPage{{}, {small}}));
  std::vector<DocImage> images = _extract_images(path, log_);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].page, 1);
  EXPECT_EQ(images[1].page, 2);
  EXPECT_EQ(images[2].page, 2);
  EXPECT_EQ(log_.count("tracked 3 images, breaking out of image extraction!"), 1u);
  EXPECT_EQ(log_.count_starting("Failed to process image: "), 1u) << "the short stream";
}

TEST_F(PdfReaderTest, AFileThatCannotBeOpenedGivesTheTitleAlone) {
  const std::string path = (dir_.path() / "Missing Report.pdf").string();
  PdfProps props = get_pdf_content(path, log_);
  PdfProps expected;
  expected.doc_path = path;
  expected.title = "Missing Report";
  EXPECT_EQ(props, expected);
  EXPECT_EQ(log_.count_starting("Primary PDF extraction failed: "), 1u);
  EXPECT_EQ(log_.count_starting("Fallback PDF extraction failed: "), 1u);
  EXPECT_EQ(log_.count_starting("Error extracting images: "), 1u);
}

TEST_F(PdfReaderTest, TitleIsTheFileNameWithoutFolderAndLastExtension) {
  struct Case {
    std::string path, title;
  } cases[] = {
      {"C:\\Deals\\Contract.final.pdf", "Contract.final"},
      {"/home/me/Report.pdf", "Report"},
      {"\\\\server\\share\\Notes", "Notes"},
      {"C:\\a.b\\.hidden", ".hidden"},
      {"plain.PDF", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_pdf_content(c.path, log_).title, c.title) << c.path;
}

TEST_F(PdfReaderTest, BadInputEndsInARecordWithLessInIt) {
  std::string good = PdfBuilder()
                         .text_page({"Truncated text"})
                         .page(PdfPage{{}, {PdfImage{8, 8, "/DeviceGray", std::string(64, 'x')}}})
                         .bytes();
  std::vector<std::pair<std::string, std::string>> files = {
      {"not a PDF", "Hello, this is not a PDF at all.\n"},
      {"empty file", ""},
      {"looping page tree", PdfBuilder().looping_page_tree().bytes()},
      {"huge image",
       PdfBuilder().page(PdfPage{{}, {PdfImage{100000, 100000, "/DeviceRGB", "tiny"}}}).bytes()},
      {"image stream shorter than its size",
       PdfBuilder()
           .page(PdfPage{{}, {PdfImage{500, 500, "/DeviceRGB", std::string(1000, 'x')}}})
           .bytes()},
      {"password", PdfBuilder().text_page({"secret"}).user_password("pw").bytes()},
      {"no pages", PdfBuilder().bytes()},
  };
  for (int tenth = 1; tenth < 10; ++tenth)
    files.emplace_back("truncated at " + std::to_string(tenth * 10) + "%",
                       good.substr(0, good.size() * tenth / 10));
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    std::string path = write_bytes("bad.pdf", bytes);
    PdfProps props = get_pdf_content(path, log_);
    EXPECT_EQ(props.title, "bad");
    EXPECT_EQ(props.doc_path, path);
    if (what == "password") {
      EXPECT_EQ(props.content.find("secret"), std::string::npos);
    }
  }
}

// --- the record kept for an unchanged file -----------------------------------------------------

class PdfContentCacheTest : public PdfReaderTest {
 protected:
  // Far enough ahead that every file written now has settled.
  test::FakeClock clock_{std::chrono::system_clock::now() + std::chrono::hours(1)};
};

TEST_F(PdfContentCacheTest, AnUnchangedFileIsNotReadAgainAndGivesTheSameRecord) {
  // A document without text: every read of the file says so in the log.
  std::string path = write(
      "Scan.pdf",
      PdfBuilder()
          .page(PdfPage{{}, {PdfImage{64, 64, "/DeviceRGB", test::gradient_pixels(64, 64, 3)}}})
          .info("CreationDate", "D:20230115093000Z"));
  PdfContentCache cache(clock_, log_);
  PdfProps first = cache.read(path);
  EXPECT_EQ(log_.count("no text found in pdf, extracting images"), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.read(path), first);
  EXPECT_EQ(log_.count("no text found in pdf, extracting images"), 1u) << "not opened again";
  EXPECT_EQ(cache.size(), 1u);

  test::RecordingLogger fresh_log("com_handler");
  EXPECT_EQ(first, get_pdf_content(path, fresh_log)) << "exactly what a fresh read gives";
  EXPECT_EQ(first.images.size(), 1u);
}

TEST_F(PdfContentCacheTest, AChangedReplacedOrDeletedFileIsReadAgain) {
  PdfContentCache cache(clock_, log_);
  std::string path = write("Doc.pdf", PdfBuilder().text_page({"version one"}));
  EXPECT_NE(cache.read(path).content.find("version one"), std::string::npos);

  // Rewritten in place (same name, same inode, new content).
  PdfBuilder().text_page({"version two"}).write(path);
  EXPECT_NE(cache.read(path).content.find("version two"), std::string::npos);

  // Replaced by another file moved over it.
  std::string other = write("other.pdf", PdfBuilder().text_page({"version three"}));
  std::filesystem::rename(other, path);
  PdfProps replaced = cache.read(path);
  EXPECT_NE(replaced.content.find("version three"), std::string::npos);
  EXPECT_EQ(replaced, get_pdf_content(path, log_));

  std::filesystem::remove(path);
  PdfProps gone = cache.read(path);
  EXPECT_EQ(gone.content, "");
  EXPECT_EQ(gone.title, "Doc");
  EXPECT_EQ(cache.size(), 0u) << "a file that is gone is not remembered";
}

TEST_F(PdfContentCacheTest, TheFileUsedLongestAgoMakesRoom) {
  PdfContentCache cache(clock_, log_);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= PdfContentCache::MAX_FILES; ++i)
    paths.push_back(
        write("doc" + std::to_string(i) + ".pdf",
              PdfBuilder().page(PdfPage{{}, {PdfImage(4, 4, "/DeviceGray", "0123456789abcdef")}})));
  for (std::size_t i = 0; i < PdfContentCache::MAX_FILES; ++i) cache.read(paths[i]);
  cache.read(paths[0]);  // used again: doc1 is now the one used longest ago
  cache.read(paths.back());
  EXPECT_EQ(cache.size(), PdfContentCache::MAX_FILES);
  const std::size_t reads = log_.count("no text found in pdf, extracting images");
  cache.read(paths[0]);
  EXPECT_EQ(log_.count("no text found in pdf, extracting images"), reads) << "still kept";
  cache.read(paths[1]);
  EXPECT_EQ(log_.count("no text found in pdf, extracting images"), reads + 1) << "read again";
}

TEST_F(PdfContentCacheTest, AVersionThatHasNotSettledIsReadAgain) {
  std::string path = write("Fresh.pdf", PdfBuilder().text_page({"aaaa"}));
  test::FakeClock now;  // the present: the file was changed just now
  now.set(std::chrono::system_clock::now());
  PdfContentCache cache(now, log_);
  cache.read(path);
  // Same size, and possibly the same time stamps within one tick of the file system's clock.
  PdfBuilder().text_page({"bbbb"}).write(path);
  EXPECT_NE(cache.read(path).content.find("bbbb"), std::string::npos);
}

// A program whose PDF reader cannot be reached (its module missing beside it) still answers every
// PDF, with a record that holds the path alone, and says why in the log; the reader it reaches
// reads the file.
TEST_F(PdfContentCacheTest, WithoutThePdfReaderARecordHoldsThePathAloneAndTheLogSaysWhy) {
  const std::string path = write("Rates.pdf", PdfBuilder().text_page({"Rates"}));
  const auto missing = []() -> const PdfReaderEntry& {
    throw std::runtime_error("/opt/orvane/orvane_pdf.so: cannot open shared object file");
  };
  const PdfProps props = read_through(missing, path, log_);
  EXPECT_EQ(props.doc_path, path);
  EXPECT_EQ(props.content, "");
  EXPECT_EQ(log_.lines_at(LogLevel::error),
            std::vector<std::string>{"The PDF reader is not available: /opt/orvane/orvane_pdf.so: "
                                     "cannot open shared object file"});

  PdfContentCache cache(clock_, log_);
  EXPECT_NE(cache.read(path).content.find("Rates"), std::string::npos);
}

}  // namespace
}  // namespace orvane
