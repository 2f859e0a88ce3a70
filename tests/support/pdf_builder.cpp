#include "support/pdf_builder.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vips/vips8>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::test {
namespace {

std::string pdf_literal(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A document whose page tree's only kid is the tree itself, written by hand (a writer that walks
// the tree would not finish it).
std::string looping_document() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

PdfBuilder& PdfBuilder::page(PdfPage page) {
  pages_.push_back(std::move(page));
  return *this;
}

PdfBuilder& PdfBuilder::text_page(std::vector<std::string> lines) {
  return page(PdfPage{std::move(lines), {}});
}

PdfBuilder& PdfBuilder::text_pages(int count, const std::vector<std::string>& lines) {
  for (int i = 0; i < count; ++i) text_page(lines);
  return *this;
}

PdfBuilder& PdfBuilder::info(const std::string& key, const std::string& bytes) {
  info_.emplace_back(key, QPDFObjectHandle::newString(bytes).unparseBinary());
  return *this;
}

PdfBuilder& PdfBuilder::info_source(const std::string& key, const std::string& source) {
  info_.emplace_back(key, source);
  return *this;
}

PdfBuilder& PdfBuilder::user_password(std::string password) {
  user_password_ = std::move(password);
  encrypt_ = true;
  return *this;
}

PdfBuilder& PdfBuilder::looping_page_tree() {
  loop_ = true;
  return *this;
}

std::string PdfBuilder::bytes() const {
  if (loop_) return looping_document();
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFPageDocumentHelper pages(pdf);
  for (const PdfPage& layout : pages_) {
    std::ostringstream content;
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    int n = 0;
    for (const PdfImage& image : layout.images) {
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
      stream.replaceStreamData(image.data,
                               image.filter.empty() ? QPDFObjectHandle::newNull()
                                                    : QPDFObjectHandle::newName(image.filter),
                               QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = stream.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      if (image.form) {
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
      } else {
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        if (!image.colour_space.empty())
          dict.replaceKey("/ColorSpace", QPDFObjectHandle::parse(image.colour_space));
      }
      const std::string name = "/Im" + std::to_string(n++);
      xobjects.replaceKey(name, stream);
      content << "q 612 0 0 792 0 0 cm " << name << " Do Q\n";
    }
    if (!layout.lines.empty()) {
      content << "BT /F1 11 Tf 72 740 Td 13 TL\n";
      for (const std::string& line : layout.lines) content << pdf_literal(line) << " '\n";
      content << "ET\n";
    }
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    if (!layout.images.empty()) resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.str()));
    page.replaceKey("/Resources", resources);
    pages.addPage(page, false);
  }
  if (!info_.empty()) {
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    for (const auto& [key, source] : info_)
      info.replaceKey("/" + key, QPDFObjectHandle::parse(source));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);
  if (encrypt_)
    writer.setR6EncryptionParameters(user_password_.c_str(), "owner", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void PdfBuilder::write(const std::filesystem::path& path) const {
  write_file(path, bytes());
}

std::string solid_pixels(int width, int height, const std::string& pixel) {
  std::string out;
  out.reserve(static_cast<std::size_t>(width) * height * pixel.size());
  for (long i = 0; i < static_cast<long>(width) * height; ++i) out += pixel;
  return out;
}

std::string gradient_pixels(int width, int height, int channels) {
  std::string out(static_cast<std::size_t>(width) * height * channels, '\0');
  std::size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        out[at++] = static_cast<char>((x * 255 / std::max(1, width - 1) + c * 60 + y) & 0xFF);
  return out;
}

std::string jpeg_of(const std::string& pixels, int width, int height, int channels) {
  if (VIPS_INIT("orvane-test")) throw std::runtime_error("libvips could not be started");
  vips::VImage image = vips::VImage::new_from_memory(
      const_cast<char*>(pixels.data()), pixels.size(), width, height, channels, VIPS_FORMAT_UCHAR);
  if (channels == 4)
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 90));
  std::string out(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return out;
}

std::string with_damaged_xref(std::string pdf) {
  const auto xref = pdf.rfind("\nxref\n");
  if (xref == std::string::npos) throw std::runtime_error("no cross-reference table");
  const auto trailer = pdf.find("trailer", xref);
  // Every in-use entry's offset now points past the end of the file.
  for (std::size_t at = pdf.find(" 00000 n", xref); at != std::string::npos && at < trailer;
       at = pdf.find(" 00000 n", at + 1))
    pdf.replace(at - 10, 10, "9999999999");
  const auto startxref = pdf.rfind("startxref\n");
  pdf.replace(startxref + 10, pdf.find('\n', startxref + 10) - (startxref + 10), "12");
  return pdf;
}

std::string with_damaged_page_tree(std::string pdf) {
  const auto count = pdf.find("/Count ");
  if (count == std::string::npos) throw std::runtime_error("no page tree");
  const auto end = pdf.find_first_not_of("0123456789", count + 7);
  pdf.replace(count + 7, end - (count + 7), std::string(end - (count + 7), '0'));
  return with_damaged_xref(std::move(pdf));
}

}  // namespace orvane::test
