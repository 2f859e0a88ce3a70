#pragma once

// Small PDF files made by the tests themselves (through qpdf's writer): pages of text in a
// standard font, image XObjects of any size, colour space and filter, document-information
// entries with raw bytes, a user password, and damage done to the written file.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"  // write_file, read_file

namespace orvane::test {

struct PdfImage {
  PdfImage() = default;
  PdfImage(int w, int h, std::string cs, std::string pixels, std::string stream_filter = "")
      : width(w),
        height(h),
        colour_space(std::move(cs)),
        data(std::move(pixels)),
        filter(std::move(stream_filter)) {}

  int width = 0;
  int height = 0;
  std::string colour_space = "/DeviceRGB";  // a name, or a PDF array such as "[/ICCBased 5 0 R]"
  std::string data;                         // the stream's data as stored
  std::string filter;  // "" (stored as is; the writer compresses), "/DCTDecode"
  bool form = false;   // a Form XObject instead of an image
};

struct PdfPage {
  std::vector<std::string> lines;  // text lines, top to bottom (Latin-1 characters only)
  std::vector<PdfImage> images;    // each drawn over the whole page
};

class PdfBuilder {
 public:
  PdfBuilder& page(PdfPage page);
  PdfBuilder& text_page(std::vector<std::string> lines);
  // Adds pages of text, `count` of them, each with the given lines.
  PdfBuilder& text_pages(int count, const std::vector<std::string>& lines);
  // An Info entry whose value is a PDF string of exactly these bytes.
  PdfBuilder& info(const std::string& key, const std::string& bytes);
  // An Info entry whose value is written as PDF source ("42", "/Name", "[1 2]", "<< /A 1 >>").
  PdfBuilder& info_source(const std::string& key, const std::string& source);
  PdfBuilder& user_password(std::string password);
  // The page tree's kids point back at the tree itself.
  PdfBuilder& looping_page_tree();

  std::string bytes() const;
  void write(const std::filesystem::path& path) const;

 private:
  std::vector<PdfPage> pages_;
  std::vector<std::pair<std::string, std::string>> info_;  // key, PDF source of the value
  std::string user_password_;
  bool encrypt_ = false;
  bool loop_ = false;
};

// Raw pixels: every pixel the same bytes, or a gradient over the whole image.
std::string solid_pixels(int width, int height, const std::string& pixel);
std::string gradient_pixels(int width, int height, int channels);
// A JPEG file of the pixels (1, 3 or 4 channels; 4 are written as CMYK).
std::string jpeg_of(const std::string& pixels, int width, int height, int channels);

// The file with its cross-reference table made useless (every offset points nowhere).
std::string with_damaged_xref(std::string pdf);
// A damaged file that the text extractor reads as having no pages: the page tree's /Count says 0
// and the cross-reference table is damaged. Its pages are all still there for a parser that walks
// the tree.
std::string with_damaged_page_tree(std::string pdf);

}  // namespace orvane::test
