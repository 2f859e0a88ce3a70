// The PDF content reader's costs, each beside what it is measured against in the same run:
// - the primary path on a 200-page text document against `pdftotext -layout` (poppler-utils) on
//   the same file;
// - a repeated sample of that unchanged document (the kept record) against its first read;
// - the image path on one 2480 x 3508 RGB page to the 706 x 1000 grey PNG against the same
//   conversion in Pillow (tests/app/com_handlers/pillow_grey_png.py, timed in-process around the
//   conversion alone), with the peak memory of each conversion;
// - the peak memory of reading the 200-page document and the ten scanned pages.
//
//   build/<dir>/tests/app_com_handlers_pdf_reader_benchmark
//
// The peak-memory figures come from child processes (this program started again with
// --peak-image or --peak-read <file>), so that each starts from a clean slate.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/com_handlers/pdf_content_cache.h"
#include "app/com_handlers/pdf_reader.h"
#include "support/fake_clock.h"
#include "support/pdf_builder.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

constexpr int kScanWidth = 2480;
constexpr int kScanHeight = 3508;

std::string program_path;

// Resident set size now and at its peak, in KiB.
long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

struct Documents {
  test::TempDir dir{"orvane-pdf-bench"};
  std::string text_200;  // 200 pages of text
  std::string scans_10;  // ten pages, each one full-page 2480 x 3508 RGB image

  Documents() {
    test::PdfBuilder text;
    for (int p = 1; p <= 200; ++p) {
      std::vector<std::string> lines;
      for (int l = 1; l <= 50; ++l)
        lines.push_back("Page " + std::to_string(p) + ", line " + std::to_string(l) +
                        ": the parties agree that the services are billed in tenths of an hour.");
      text.text_page(lines);
    }
    text_200 = (dir.path() / "text-200.pdf").string();
    text.write(text_200);

    const std::string scan = test::gradient_pixels(kScanWidth, kScanHeight, 3);
    test::PdfBuilder scans;
    for (int p = 0; p < 10; ++p)
      scans.page(test::PdfPage{{}, {test::PdfImage(kScanWidth, kScanHeight, "/DeviceRGB", scan)}});
    scans_10 = (dir.path() / "scans-10.pdf").string();
    scans.write(scans_10);
  }
};

Documents& documents() {
  static Documents docs;
  return docs;
}

void BM_PrimaryPath200Pages(benchmark::State& state) {
  test::RecordingLogger log("com_handler");
  for (auto _ : state) {
    PdfProps props = get_pdf_content(documents().text_200, log);
    benchmark::DoNotOptimize(props.content.data());
  }
}
BENCHMARK(BM_PrimaryPath200Pages)->Unit(benchmark::kMillisecond);

void BM_PdftotextLayout200Pages(benchmark::State& state) {
  const std::string command = "pdftotext -layout '" + documents().text_200 + "' -";
  for (auto _ : state) {
    std::string text = run(command);
    if (text.empty()) state.SkipWithError("pdftotext gave nothing (is poppler-utils installed?)");
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PdftotextLayout200Pages)->Unit(benchmark::kMillisecond);

void BM_UnchangedSample200Pages(benchmark::State& state) {
  test::RecordingLogger log("com_handler");
  // Far enough ahead that the file's version has settled.
  test::FakeClock clock(std::chrono::system_clock::now() + std::chrono::hours(1));
  PdfContentCache cache(clock, log);
  cache.read(documents().text_200);
  for (auto _ : state) {
    PdfProps props = cache.read(documents().text_200);
    benchmark::DoNotOptimize(props.content.data());
  }
}
BENCHMARK(BM_UnchangedSample200Pages)->Unit(benchmark::kMicrosecond);

void BM_ImageToGreyPng(benchmark::State& state) {
  const std::string pixels = test::gradient_pixels(kScanWidth, kScanHeight, 3);
  for (auto _ : state) {
    double size_mb = 0;
    std::string png = reduce_raw_image_to_png(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                              pixels.size(), kScanWidth, kScanHeight, 3, size_mb);
    benchmark::DoNotOptimize(png.data());
  }
  const std::string peak = run("'" + program_path + "' --peak-image");
  state.counters["peak_extra_MiB"] = std::stod(peak.empty() ? "0" : peak) / 1024.0;
}
BENCHMARK(BM_ImageToGreyPng)->Unit(benchmark::kMillisecond);

void BM_PillowImageToGreyPng(benchmark::State& state) {
  const std::string script =
      std::string(ORVANE_SOURCE_DIR) + "/tests/app/com_handlers/pillow_grey_png.py";
  const std::string raw = (documents().dir.path() / "scan.rgb").string();
  test::write_file(raw, test::gradient_pixels(kScanWidth, kScanHeight, 3));
  for (auto _ : state) {
    // The script reports the seconds of the conversion alone and its peak memory.
    // Debian's own interpreter, which has python3-pil.
    std::istringstream out(run("/usr/bin/python3 '" + script + "' '" + raw + "' " +
                               std::to_string(kScanWidth) + " " + std::to_string(kScanHeight)));
    double seconds = 0;
    double peak_kib = 0;
    if (!(out >> seconds >> peak_kib)) {
      state.SkipWithError("python3 with Pillow is needed (Debian: python3-pil)");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["peak_extra_MiB"] = peak_kib / 1024.0;
  }
}
BENCHMARK(BM_PillowImageToGreyPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PeakMemoryOfAWorkerRead(benchmark::State& state) {
  const std::string& file = state.range(0) == 0 ? documents().text_200 : documents().scans_10;
  for (auto _ : state) {
    const std::string peak = run("'" + program_path + "' --peak-read '" + file + "'");
    state.counters["worker_peak_MiB"] = std::stod(peak.empty() ? "0" : peak) / 1024.0;
  }
}
BENCHMARK(BM_PeakMemoryOfAWorkerRead)
    ->ArgName("scans")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --peak-image: the extra peak memory (KiB) of one conversion, over the pixels already in memory.
int peak_image() {
  const std::string pixels = test::gradient_pixels(kScanWidth, kScanHeight, 3);
  const long before = rss_kib("VmRSS:");
  double size_mb = 0;
  std::string png = reduce_raw_image_to_png(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                            pixels.size(), kScanWidth, kScanHeight, 3, size_mb);
  benchmark::DoNotOptimize(png.data());
  std::printf("%ld\n", rss_kib("VmHWM:") - before);
  return 0;
}

// --peak-read <file>: the peak resident memory (KiB) of a process that reads the file.
int peak_read(const std::string& file) {
  test::RecordingLogger log("com_handler");
  PdfProps props = get_pdf_content(file, log);
  benchmark::DoNotOptimize(props.content.data());
  std::printf("%ld\n", rss_kib("VmHWM:"));
  return 0;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::program_path = argv[0];
  if (argc >= 2 && std::string(argv[1]) == "--peak-image") return orvane::peak_image();
  if (argc >= 3 && std::string(argv[1]) == "--peak-read") return orvane::peak_read(argv[2]);
  benchmark::Initialize(&argc, argv);
  orvane::documents();  // written before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
