// Writes the four tray icons: a check mark and a cross, each with dark strokes for the light app
// theme and white strokes for the dark one ("White"). Every file holds a 16x16 and a 32x32 image
// in 32-bit BGRA with straight alpha, the format the notification area shows without dithering.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Point {
  double x, y;
};
struct Colour {
  std::uint8_t r, g, b;
};

// Shapes in a unit square, y downwards.
const std::vector<std::vector<Point>> kCheck = {{{0.18, 0.54}, {0.41, 0.77}, {0.84, 0.26}}};
const std::vector<std::vector<Point>> kCross = {{{0.24, 0.24}, {0.76, 0.76}},
                                                {{0.76, 0.24}, {0.24, 0.76}}};
constexpr double kStrokeWidth = 0.15;
constexpr Colour kDark = {0x1f, 0x1f, 0x1f};
constexpr Colour kWhite = {0xff, 0xff, 0xff};
constexpr int kSupersample = 4;

double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

bool inside_stroke(Point p, const std::vector<std::vector<Point>>& shape) {
  for (const auto& line : shape)
    for (std::size_t i = 1; i < line.size(); ++i)
      if (distance_to_segment(p, line[i - 1], line[i]) <= kStrokeWidth / 2) return true;
  return false;
}

// Coverage of each pixel (0..255), rows top to bottom.
std::vector<std::uint8_t> rasterise(const std::vector<std::vector<Point>>& shape, int size) {
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(size * size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSupersample; ++sy)
        for (int sx = 0; sx < kSupersample; ++sx) {
          Point p{(x + (sx + 0.5) / kSupersample) / size, (y + (sy + 0.5) / kSupersample) / size};
          if (inside_stroke(p, shape)) ++hits;
        }
      alpha[static_cast<std::size_t>(y * size + x)] =
          static_cast<std::uint8_t>(std::lround(255.0 * hits / (kSupersample * kSupersample)));
    }
  return alpha;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, unsigned v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// One ICO image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then the
// 1-bit AND mask (rows padded to 32 bits), set where the pixel is fully transparent.
std::vector<std::uint8_t> dib(const std::vector<std::uint8_t>& alpha, int size, Colour c) {
  const unsigned mask_stride = static_cast<unsigned>((size + 31) / 32 * 4);
  const unsigned xor_bytes = static_cast<unsigned>(size * size * 4);
  const unsigned and_bytes = mask_stride * static_cast<unsigned>(size);
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, static_cast<unsigned>(size));
  put32(out, static_cast<unsigned>(size * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, xor_bytes + and_bytes);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t a = alpha[static_cast<std::size_t>(y * size + x)];
      out.push_back(a ? c.b : 0);
      out.push_back(a ? c.g : 0);
      out.push_back(a ? c.r : 0);
      out.push_back(a);
    }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_stride, 0);
    for (int x = 0; x < size; ++x)
      if (alpha[static_cast<std::size_t>(y * size + x)] == 0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::uint8_t> ico(const std::vector<std::vector<Point>>& shape, Colour c) {
  const int sizes[] = {16, 32};
  std::vector<std::vector<std::uint8_t>> images;
  for (int s : sizes) images.push_back(dib(rasterise(shape, s), s, c));
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, static_cast<unsigned>(images.size()));
  unsigned offset = static_cast<unsigned>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(sizes[i]));
    out.push_back(static_cast<std::uint8_t>(sizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<unsigned>(images[i].size()));
    put32(out, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: icon_generator <output folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  struct Output {
    const char* name;
    const std::vector<std::vector<Point>>& shape;
    Colour colour;
  };
  const Output outputs[] = {{"Check.ico", kCheck, kDark},
                            {"Cross.ico", kCross, kDark},
                            {"CheckWhite.ico", kCheck, kWhite},
                            {"CrossWhite.ico", kCross, kWhite}};
  for (const auto& o : outputs) {
    const std::string path = dir + "/" + o.name;
    if (!write(path, ico(o.shape, o.colour))) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    std::cout << "wrote " << path << "\n";
  }
  return 0;
}
