#include "theme_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/standin/registry_standin.h"
#include "support/recording_logger.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using test::RecordingLogger;
using ::testing::HasSubstr;

const std::string kPersonalize = PERSONALIZE_KEY;
const std::filesystem::path kStatic = std::filesystem::path(ORVANE_SOURCE_DIR) / "src" / "static";

TEST(ResourcePath, DevelopmentRunResolvesBelowTheSourceFolder) {
  EXPECT_EQ(resource_root(), std::filesystem::path(ORVANE_SOURCE_DIR) / "src");
  EXPECT_EQ(get_resource_path("static/Check.ico"), (kStatic / "Check.ico").string());
  EXPECT_EQ(get_resource_path("templates"),
            (std::filesystem::path(ORVANE_SOURCE_DIR) / "src" / "templates").string());
  EXPECT_TRUE(std::filesystem::path(get_resource_path("static")).is_absolute());
}

TEST(ResourcePath, PackagedBuildUsesTheInternalFolderBesideTheExecutable) {
  EXPECT_EQ(packaged_resource_root("/opt/Orvane/Orvane.exe"),
            std::filesystem::path("/opt/Orvane/_internal"));
}

struct ThemeCase {
  const char* label;
  std::optional<std::uint32_t> apps_use_light_theme;  // absent: the value is missing
  const char* icon;
  const char* expected_file;
  bool dark;
};

class ThemedIcon : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemedIcon, PicksTheFileForTheAppTheme) {
  const auto& c = GetParam();
  test::StandinSession session;
  if (c.apps_use_light_theme) {
    session.set_registry_value(kPersonalize, APPS_USE_LIGHT_THEME, *c.apps_use_light_theme);
  }
  // The taskbar theme never decides.
  session.set_registry_value(kPersonalize, "SystemUsesLightTheme", c.dark ? 1u : 0u);
  standin::StandinRegistry registry(session.dir());
  RecordingLogger log;

  EXPECT_EQ(is_windows_dark_mode(registry, log), c.dark);
  const std::string path = get_themed_icon_path(c.icon, registry, log);
  EXPECT_EQ(path, (kStatic / c.expected_file).string());
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  // One warning per reading when the value is missing (two readings above), none otherwise.
  EXPECT_EQ(log.records().size(), c.apps_use_light_theme ? 0u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemedIcon,
    ::testing::Values(ThemeCase{"DarkCross", 0u, "Cross", "CrossWhite.ico", true},
                      ThemeCase{"LightCross", 1u, "Cross", "Cross.ico", false},
                      ThemeCase{"DarkCheck", 0u, "Check", "CheckWhite.ico", true},
                      ThemeCase{"LightCheck", 1u, "Check", "Check.ico", false},
                      ThemeCase{"OtherValueIsLight", 2u, "Check", "Check.ico", false},
                      ThemeCase{"MissingValueIsDark", std::nullopt, "Cross", "CrossWhite.ico",
                                true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Theme, MissingPersonalizeKeyGivesWhiteIconsAndAWarning) {
  test::StandinSession session;
  session.remove_registry_key(kPersonalize);
  standin::StandinRegistry registry(session.dir());
  RecordingLogger log;

  EXPECT_EQ(get_themed_icon_path("Cross", registry, log), (kStatic / "CrossWhite.ico").string());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, LogLevel::warning);
  EXPECT_THAT(log.records()[0].message,
              HasSubstr("Failed to detect Windows theme, defaulting to dark mode: "));
  EXPECT_THAT(log.records()[0].message, HasSubstr("Personalize"));
}

TEST(Theme, IsReadAgainAtEveryCall) {
  test::StandinSession session;
  session.set_registry_value(kPersonalize, APPS_USE_LIGHT_THEME, 1u);
  standin::StandinRegistry registry(session.dir());
  RecordingLogger log;
  EXPECT_EQ(get_themed_icon_path("Check", registry, log), (kStatic / "Check.ico").string());
  session.set_registry_value(kPersonalize, APPS_USE_LIGHT_THEME, 0u);
  EXPECT_EQ(get_themed_icon_path("Check", registry, log), (kStatic / "CheckWhite.ico").string());
}

// The process-wide registry port on a stand-in session.
TEST(Theme, ProcessWideRegistryOfTheSession) {
  test::StandinSession session;
  session.export_environment();
  session.set_registry_value(kPersonalize, APPS_USE_LIGHT_THEME, 1u);
  EXPECT_FALSE(is_windows_dark_mode());
  EXPECT_EQ(get_themed_icon_path("Cross"), (kStatic / "Cross.ico").string());
}

// --- The icon files ---

struct IcoImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // rows top to bottom
  std::vector<bool> mask;          // AND mask, rows top to bottom
  std::uint8_t alpha(int x, int y) const {
    return bgra[static_cast<std::size_t>((y * width + x) * 4 + 3)];
  }
};

unsigned le16(const std::vector<std::uint8_t>& d, std::size_t at) {
  if (at + 2 > d.size()) throw std::out_of_range("ico truncated");
  return d[at] | d[at + 1] << 8;
}
unsigned le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return le16(d, at) | le16(d, at + 2) << 16;
}

// Parses an ICO file of 32-bit BMP images, checking every header field on the way.
std::vector<IcoImage> parse_ico(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  std::vector<IcoImage> images;
  EXPECT_EQ(le16(d, 0), 0u);
  EXPECT_EQ(le16(d, 2), 1u) << "not an icon";
  const unsigned count = le16(d, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    IcoImage img;
    img.width = d.at(e) ? d.at(e) : 256;
    img.height = d.at(e + 1) ? d.at(e + 1) : 256;
    EXPECT_EQ(d.at(e + 2), 0) << "palette count";
    EXPECT_EQ(le16(d, e + 4), 1u) << "planes";
    EXPECT_EQ(le16(d, e + 6), 32u) << "bit count";
    const unsigned bytes = le32(d, e + 8), offset = le32(d, e + 12);
    EXPECT_LE(std::size_t{offset} + bytes, d.size());
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    EXPECT_EQ(le32(d, offset), 40u);
    EXPECT_EQ(le32(d, offset + 4), static_cast<unsigned>(img.width));
    EXPECT_EQ(le32(d, offset + 8), static_cast<unsigned>(img.height * 2));
    EXPECT_EQ(le16(d, offset + 12), 1u);
    EXPECT_EQ(le16(d, offset + 14), 32u);
    EXPECT_EQ(le32(d, offset + 16), 0u) << "BI_RGB";
    const std::size_t stride = (img.width + 31) / 32 * 4;
    const std::size_t pixels = offset + 40, mask = pixels + 4u * img.width * img.height;
    EXPECT_EQ(bytes, 40 + 4u * img.width * img.height + stride * img.height);
    img.bgra.resize(4u * img.width * img.height);
    img.mask.resize(static_cast<std::size_t>(img.width * img.height));
    for (int y = 0; y < img.height; ++y) {
      const int row = img.height - 1 - y;  // stored bottom-up
      for (int x = 0; x < img.width; ++x) {
        for (int k = 0; k < 4; ++k)
          img.bgra[(y * img.width + x) * 4 + k] = d.at(pixels + (row * img.width + x) * 4 + k);
        img.mask[y * img.width + x] = d.at(mask + row * stride + x / 8) & (0x80 >> (x % 8));
      }
    }
    images.push_back(std::move(img));
  }
  return images;
}

struct IconFileCase {
  const char* file;
  bool white;
  bool cross;
};

class IconFile : public ::testing::TestWithParam<IconFileCase> {};

TEST_P(IconFile, HoldsSixteenAndThirtyTwoPixelImagesOfItsShape) {
  const auto& c = GetParam();
  auto images = parse_ico(kStatic / c.file);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 16);
  EXPECT_EQ(images[1].width, 32);
  for (const auto& img : images) {
    SCOPED_TRACE(img.width);
    ASSERT_EQ(img.width, img.height);
    int opaque = 0, clear = 0, asymmetric = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t a = img.alpha(x, y);
        const auto* p = &img.bgra[(y * img.width + x) * 4];
        EXPECT_EQ(img.mask[y * img.width + x], a == 0) << "mask at " << x << "," << y;
        if (a == 0) ++clear;
        if (a == 255) {
          ++opaque;
          if (c.white) {
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "white stroke";
          } else {
            EXPECT_TRUE(p[0] < 0x40 && p[1] < 0x40 && p[2] < 0x40) << "dark stroke";
          }
        }
        if (std::abs(a - img.alpha(img.width - 1 - x, y)) > 8) ++asymmetric;
      }
    EXPECT_GT(opaque, img.width);  // a visible stroke
    EXPECT_GT(clear, img.width * img.height / 2);
    // The cross is its own mirror image; the check mark is not.
    if (c.cross) {
      EXPECT_EQ(asymmetric, 0);
      EXPECT_EQ(img.alpha(img.width / 2, img.height / 2), 255) << "strokes cross at the centre";
    } else {
      EXPECT_GT(asymmetric, img.width);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IconFile,
                         ::testing::Values(IconFileCase{"Check.ico", false, false},
                                           IconFileCase{"Cross.ico", false, true},
                                           IconFileCase{"CheckWhite.ico", true, false},
                                           IconFileCase{"CrossWhite.ico", true, true}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// Both themes draw the same shape; only the stroke colour differs.
TEST(IconFiles, ThemeVariantsShareTheirShape) {
  for (const char* name : {"Check", "Cross"}) {
    auto light = parse_ico(kStatic / (std::string(name) + ".ico"));
    auto dark = parse_ico(kStatic / (std::string(name) + "White.ico"));
    ASSERT_EQ(light.size(), dark.size());
    for (std::size_t i = 0; i < light.size(); ++i) EXPECT_EQ(light[i].mask, dark[i].mask) << name;
  }
}

}  // namespace
}  // namespace orvane
