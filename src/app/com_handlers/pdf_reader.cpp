#include "app/com_handlers/pdf_reader.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/document_path.h"
#include "utils/base64.h"
#include "utils/utf8.h"

namespace orvane {
namespace {

// --- text helpers ------------------------------------------------------------------------------

// The code point at `i`, with `i` advanced past it; -1 (and `i` one byte on) for a byte that does
// not start a well-formed sequence.
long next_code_point(const std::string& s, std::size_t& i) {
  std::uint32_t cp = 0;
  const std::size_t length = decode_utf8(s, i, cp);
  if (length == 0) {
    ++i;
    return -1;
  }
  i += length;
  return static_cast<long>(cp);
}

// UTF-8 with every byte that is not part of a valid sequence dropped.
std::string utf8_dropping_invalid(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const long cp = next_code_point(bytes, i);
    if (cp >= 0) append_utf8(out, static_cast<std::uint32_t>(cp));
  }
  return out;
}

// UTF-16 big-endian, or nothing for an odd length or an unpaired surrogate.
std::optional<std::string> utf16be(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  const auto unit = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]) << 8) |
           static_cast<unsigned char>(bytes[k + 1]);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const unsigned low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// The raw bytes as a printable literal: b'...' with non-printable bytes as \xNN.
std::string printable_bytes(const std::string& bytes) {
  std::string out = "b'";
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += '\'';
  return out;
}

bool is_unicode_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// White space trimmed at both ends (Unicode white space, as the text may hold any).
std::string trim_unicode_space(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const long cp = next_code_point(text, i);
    if (!is_unicode_space(cp)) {
      begin = at;
      break;
    }
    begin = i;
  }
  if (begin >= text.size()) return {};
  // Scan forwards once more to find the end of the last non-space character.
  for (std::size_t i = begin; i < text.size();) {
    const long cp = next_code_point(text, i);
    if (!is_unicode_space(cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

// The file name without its folder and without its last extension.
std::string title_of(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  // Leading dots belong to the name (".hidden" has no extension).
  if (name.find_first_not_of('.') >= dot) return name;
  return name.substr(0, dot);
}

// --- libraries ---------------------------------------------------------------------------------

void silence_poppler(const std::string&, void*) {}
void silence_glib(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Once per process: poppler's and libvips' diagnostics stay off the worker's error stream; libvips
// starts without its operation cache (it would keep decoded pages alive) and without the loaders it
// does not trust with outside input.
void init_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(silence_poppler, nullptr);
    // A damaged image stream is an ordinary failure of one image, not something to print.
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      silence_glib, nullptr);
    if (VIPS_INIT("orvane")) throw std::runtime_error("libvips could not be started");
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
  });
}

// The file of a document path, as this system names it.
std::string local_file(const std::string& doc_path) {
  return platform::local_document_path(doc_path).string();
}

std::unique_ptr<QPDF> open_qpdf(const std::string& doc_path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->processFile(local_file(doc_path).c_str());
  return pdf;
}

using Metadata = std::vector<std::pair<std::string, std::string>>;

// The document information dictionary, each value through _safe_decode; empty when there is none.
Metadata info_of(QPDF& pdf) {
  Metadata out;
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return out;
  for (const std::string& key : info.getKeys())
    out.emplace_back(key.substr(1), _safe_decode(info.getKey(key)));
  return out;
}

// The extractor ends its lines as its system does, "\r\n" on Windows; the text ends them with
// "\n" everywhere, so that a document gives the same content wherever it is read.
std::string page_text(const poppler::page& page) {
  const poppler::byte_array bytes =
      page.text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

std::unique_ptr<poppler::document> checked_document(poppler::document* doc) {
  std::unique_ptr<poppler::document> owned(doc);
  if (!owned) throw std::runtime_error("the document could not be parsed");
  // Touching the pages of a locked document crashes the library.
  if (owned->is_locked()) throw std::runtime_error("the document is encrypted");
  return owned;
}

// The primary path: the whole document's text with physical layout, pages separated by a form
// feed as the extractor's own tool writes them.
void read_primary(const std::string& path, Metadata& metadata, std::string& content) {
  try {
    metadata = info_of(*open_qpdf(path));
  } catch (const std::exception&) {
    // The raw bytes are not to be had; the extractor's decoded entries are the next best thing.
    metadata.clear();
    if (auto doc = std::unique_ptr<poppler::document>(
            poppler::document::load_from_file(local_file(path)))) {
      for (const std::string& key : doc->info_keys()) {
        const poppler::byte_array value = doc->info_key(key).to_utf8();
        metadata.emplace_back(key, std::string(value.begin(), value.end()));
      }
    }
  }
  auto doc = checked_document(poppler::document::load_from_file(local_file(path)));
  std::string text;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    text += page_text(*page);
    text += '\f';
  }
  content = trim_unicode_space(text);
  if (content.empty()) throw std::runtime_error("No content found");
}

// A page tree whose counts are wrong hides pages from the text extractor: every page that a walk
// of the tree finds becomes a direct kid of the root, with its inherited attributes on itself.
void rebuild_page_tree(QPDF& pdf) {
  pdf.pushInheritedAttributesToPage();
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (QPDFObjectHandle& page : pages) {
    page.replaceKey("/Parent", root);
    kids.appendItem(page);
  }
  root.replaceKey("/Kids", kids);
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  pdf.updateAllPagesCache();
}

// The fall-back path: qpdf repairs what it can and writes the document afresh in memory; the
// pages' text is taken from that copy, page by page, until about PDF_FALLBACK_TEXT_LIMIT
// characters. Pages whose text repeats an earlier page (a footer alone) count once.
void read_fallback(const std::string& path, Metadata& metadata, std::string& content) {
  auto pdf = open_qpdf(path);
  metadata = info_of(*pdf);
  rebuild_page_tree(*pdf);
  QPDFWriter writer(*pdf);
  writer.setOutputMemory();
  writer.setPreserveEncryption(false);
  writer.write();
  std::shared_ptr<Buffer> copy = writer.getBufferSharedPointer();
  auto doc = checked_document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(copy->getBuffer()), static_cast<int>(copy->getSize())));
  std::set<std::string> seen;
  std::size_t length = 0;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    if (length >= PDF_FALLBACK_TEXT_LIMIT) break;
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    std::string text = trim_unicode_space(page_text(*page));
    if (text.empty() || !seen.insert(text).second) continue;
    content += text;
    content += '\n';
    length += utf8_code_points(text) + 1;
  }
  if (content.empty()) throw std::runtime_error("No content found");
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "D:YYYYMMDDHHmmSS..." as "YYYY-MM-DDTHH:MM:SS". Throws std::invalid_argument for a date that
// does not exist.
std::string normalised_date(const std::string& text) {
  std::string digits;
  for (std::size_t i = 2; i < text.size() && digits.size() < 14; ++i)
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  digits.resize(14, '0');
  const auto num = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
  const int year = num(0, 4), month = num(4, 2), day = num(6, 2);
  const int hour = num(8, 2), minute = num(10, 2), second = num(12, 2);
  if (year < 1) throw std::invalid_argument("year " + std::to_string(year) + " is out of range");
  if (month < 1 || month > 12) throw std::invalid_argument("month must be in 1..12");
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  if (day < 1 || day > days) throw std::invalid_argument("day is out of range for month");
  if (hour > 23) throw std::invalid_argument("hour must be in 0..23");
  if (minute > 59) throw std::invalid_argument("minute must be in 0..59");
  if (second > 59) throw std::invalid_argument("second must be in 0..59");
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return out;
}

void normalise_dates(Metadata& metadata, Logger& log) {
  try {
    for (const char* key : {"CreationDate", "ModDate"}) {
      for (auto& [name, value] : metadata) {
        if (name != key || value.rfind("D:", 0) != 0) continue;
        value = normalised_date(value);
      }
    }
  } catch (const std::exception& e) {
    log.error("error decoding pdf metadata: %s", e.what());
  }
}

// --- images ------------------------------------------------------------------------------------

// Raw pixels above this many bytes are not worked on: a scan at 600 dpi is about a fifth of it.
constexpr std::uint64_t kMaxPixelBytes = 512ull * 1024 * 1024;

double estimate_mb(std::uint64_t width, std::uint64_t height, int channels) {
  return static_cast<double>(width * height * static_cast<std::uint64_t>(channels)) / 1048576.0;
}

// 8-bit pixels, rows top to bottom, without padding.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 CMYK
  std::vector<std::uint8_t> data;
};

void to_rgb_from_cmyk(Pixels& image) {
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> rgb(n * 3);
  const std::uint8_t* in = image.data.data();
  for (std::size_t i = 0; i < n; ++i, in += 4) {
    const unsigned k = 255u - in[3];
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<std::uint8_t>(((255u - in[c]) * k + 127) / 255);
  }
  image.data = std::move(rgb);
  image.channels = 3;
}

// Luma by the 0.299 / 0.587 / 0.114 weights, rounded.
void to_grey(Pixels& image) {
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> grey(n);
  const std::uint8_t* in = image.data.data();
  for (std::size_t i = 0; i < n; ++i, in += 3)
    grey[i] = static_cast<std::uint8_t>(
        (in[0] * 19595u + in[1] * 38470u + in[2] * 7471u + 0x8000u) >> 16);
  image.data = std::move(grey);
  image.channels = 1;
}

vips::VImage vips_view(const Pixels& image) {
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.data.data()),
                                       image.data.size(), image.width, image.height, image.channels,
                                       VIPS_FORMAT_UCHAR);
}

void resample(Pixels& image, int width, int height) {
  vips::VImage out =
      vips_view(image).resize(static_cast<double>(width) / image.width,
                              vips::VImage::option()
                                  ->set("vscale", static_cast<double>(height) / image.height)
                                  ->set("kernel", VIPS_KERNEL_LANCZOS3));
  if (out.width() != width || out.height() != height)
    out = out.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  std::size_t size = 0;
  void* memory = out.write_to_memory(&size);
  Pixels result{width, height, image.channels, {}};
  result.data.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  g_free(memory);
  image = std::move(result);
}

std::string png_of(const Pixels& image) {
  void* buffer = nullptr;
  std::size_t size = 0;
  vips_view(image).write_to_buffer(".png", &buffer, &size);
  std::string png(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return png;
}

// An encoded image file (JPEG, PNG, TIFF, ...) decoded to 8-bit grey, RGB or CMYK pixels.
Pixels decode_image_file(const std::string& bytes) {
  vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  const std::uint64_t pixel_bytes =
      static_cast<std::uint64_t>(image.width()) * image.height() * image.bands();
  if (pixel_bytes > kMaxPixelBytes) throw std::runtime_error("decoded image is too large");
  const bool cmyk = image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4;
  if (image.format() != VIPS_FORMAT_UCHAR) {
    image = image.colourspace(
        cmyk ? VIPS_INTERPRETATION_CMYK
             : (image.bands() < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    image = image.cast(VIPS_FORMAT_UCHAR);
  }
  // Alpha is not sent.
  const int keep = cmyk ? 4 : (image.bands() < 3 ? 1 : 3);
  if (image.bands() > keep) image = image.extract_band(0, vips::VImage::option()->set("n", keep));
  std::size_t size = 0;
  void* memory = image.write_to_memory(&size);
  Pixels out{image.width(), image.height(), keep, {}};
  out.data.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  g_free(memory);
  return out;
}

// Steps 6 and 7 of the image path on decoded pixels; `estimate` is the running estimate.
void reduce(Pixels& image, double& estimate) {
  if (image.channels == 4) {
    to_rgb_from_cmyk(image);
    estimate = estimate_mb(image.width, image.height, 3);
  }
  if (estimate > PDF_MAX_IMAGE_MB) {
    if (image.channels != 1) to_grey(image);
    estimate = estimate_mb(image.width, image.height, 1);
    if (estimate > PDF_MAX_IMAGE_MB) {
      const double scale = PDF_IMAGE_TARGET_SIDE / std::max(image.width, image.height);
      const int width = static_cast<int>(image.width * scale);
      const int height = static_cast<int>(image.height * scale);
      resample(image, std::max(width, 1), std::max(height, 1));
      estimate = estimate_mb(image.width, image.height, image.channels);
    }
  }
}

// Collects a stream's decoded data, refusing more than `limit` bytes (a small stream can inflate
// to any size).
class BoundedSink final : public Pipeline {
 public:
  explicit BoundedSink(std::size_t limit) : Pipeline("bounded sink", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - std::min(limit_, data_.size()))
      throw std::runtime_error("image stream is larger than its image");
    data_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string& data() { return data_; }

 private:
  std::size_t limit_;
  std::string data_;
};

// The stream's data with its filters decoded, except the lossy image codecs (JPEG, JPEG 2000):
// qpdf's own DCT decoding gets Adobe CMYK JPEGs inverted, so their data stays the encoded file for
// the image library to read. `encoded` tells which of the two the data is.
std::string image_stream_data(QPDFObjectHandle stream, std::size_t limit, bool& encoded) {
  BoundedSink sink(limit);
  bool filtered = false;
  if (!stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false))
    throw std::runtime_error("image stream could not be decoded");
  encoded = !filtered && !stream.getDict().getKey("/Filter").isNull();
  return std::move(sink.data());
}

std::string colour_space_name(QPDFObjectHandle dict) {
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  if (cs.isNull()) return "/DeviceRGB";
  if (cs.isArray()) cs = cs.getArrayNItems() > 0 ? cs.getArrayItem(0) : QPDFObjectHandle::newNull();
  if (cs.isName()) return cs.getName();
  return cs.unparse();
}

int int_value(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  if (value.isInteger()) return value.getIntValueAsInt();
  if (value.isReal()) return static_cast<int>(std::stod(value.getRealValue()));
  throw std::runtime_error(std::string("image has no ") + (key + 1));
}

std::optional<DocImage> process_image(QPDFObjectHandle xobject, int page, Logger& log) {
  QPDFObjectHandle dict = xobject.getDict();
  const int width = int_value(dict, "/Width");
  const int height = int_value(dict, "/Height");
  if (width <= 0 || height <= 0) throw std::runtime_error("image has no pixels");
  const std::string colour_space = colour_space_name(dict);
  const int channels = colour_space.find("Gray") != std::string::npos   ? 1
                       : colour_space.find("CMYK") != std::string::npos ? 4
                                                                        : 3;
  log.info("Image properties - width: %d, height: %d, channels: %d, colorspace: %s", width, height,
           channels, colour_space);
  double estimate =
      estimate_mb(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), channels);
  const std::uint64_t raw_size =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * channels;
  if (raw_size > kMaxPixelBytes) throw std::runtime_error("image is too large to be read");

  bool encoded = false;
  std::string data = image_stream_data(xobject, static_cast<std::size_t>(raw_size) + 1024, encoded);
  Pixels image;
  if (!encoded && data.size() >= raw_size) {
    image = Pixels{width, height, channels, {}};
    image.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(raw_size));
  } else {
    image = decode_image_file(data);
  }
  data.clear();
  data.shrink_to_fit();

  reduce(image, estimate);
  log.info("final image size: %.2f MB", estimate);
  if (estimate > PDF_MAX_IMAGE_MB) {
    log.warning("Image with size %.2fMB was too big to send to backend, skipping", estimate);
    return std::nullopt;
  }
  return DocImage{page, base64(png_of(image)), estimate};
}

}  // namespace

std::string _safe_decode(QPDFObjectHandle value) {
  if (!value.isInitialized() || value.isNull()) return {};
  if (value.isString()) {
    const std::string bytes = value.getStringValue();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
      if (auto text = utf16be(std::string_view(bytes).substr(2))) return *text;
      return printable_bytes(bytes);
    }
    return utf8_dropping_invalid(bytes);
  }
  if (value.isName()) return value.getName();
  if (value.isInteger()) return std::to_string(value.getIntValue());
  if (value.isReal()) return value.getRealValue();
  if (value.isBool()) return value.getBoolValue() ? "true" : "false";
  return value.unparse();
}

std::vector<DocImage> _extract_images(const std::string& doc_path, Logger& log) {
  std::vector<DocImage> images;
  try {
    init_libraries();
    auto pdf = open_qpdf(doc_path);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    log.info("Extracting images from document: %s with %d pages!", doc_path,
             static_cast<int>(pages.size()));
    int number = 0;
    for (QPDFPageObjectHelper& page : pages) {
      ++number;
      if (images.size() >= PDF_MAX_IMAGES) break;
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      if (!resources.isDictionary()) continue;
      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      if (!xobjects.isDictionary()) continue;
      for (const std::string& name : xobjects.getKeys()) {
        if (images.size() >= PDF_MAX_IMAGES) {
          log.info("tracked 3 images, breaking out of image extraction!");
          break;
        }
        try {
          QPDFObjectHandle xobject = xobjects.getKey(name);
          if (!xobject.isStream()) continue;
          QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
          if (!subtype.isName() || subtype.getName() != "/Image") continue;
          if (auto image = process_image(xobject, number, log)) images.push_back(std::move(*image));
        } catch (const std::exception& e) {
          log.error("Failed to process image: %s", e.what());
        }
      }
    }
  } catch (const std::exception& e) {
    log.error("Error extracting images: %s", e.what());
  }
  return images;
}

std::string reduce_raw_image_to_png(const std::uint8_t* pixels, std::size_t length, int width,
                                    int height, int channels, double& size_mb) {
  init_libraries();
  const std::uint64_t raw_size =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * channels;
  if (width <= 0 || height <= 0 || length < raw_size)
    throw std::invalid_argument("not enough image data");
  Pixels image{width, height, channels, std::vector<std::uint8_t>(pixels, pixels + raw_size)};
  size_mb =
      estimate_mb(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), channels);
  reduce(image, size_mb);
  return png_of(image);
}

PdfProps get_pdf_content(const std::string& doc_path, Logger& log) {
  PdfProps props;
  props.doc_path = doc_path;
  props.title = title_of(doc_path);
  Metadata metadata;
  std::string content;
  try {
    init_libraries();
    read_primary(doc_path, metadata, content);
  } catch (const std::exception& e) {
    content.clear();
    metadata.clear();
    log.error("Primary PDF extraction failed: %s", e.what());
    try {
      read_fallback(doc_path, metadata, content);
    } catch (const std::exception& e2) {
      log.error("Fallback PDF extraction failed: %s", e2.what());
      content.clear();
    }
  }
  if (content.empty()) {
    log.warning("no text found in pdf, extracting images");
    props.images = _extract_images(doc_path, log);
  }
  normalise_dates(metadata, log);
  for (const auto& [name, value] : metadata) {
    props.metadata[name] = value;
    if (name == "CreationDate") props.creation_date = value;
  }
  props.content = std::move(content);
  return props;
}

}  // namespace orvane
