// One sample of an Office tracker through the real content worker: the request through the
// broker, the worker's read of the stand-in application, Word's folding, the answer over the
// channel and the entry built from it. Word reads a 120 000-character document, Excel a 500 x 30
// used range. A third benchmark runs the Word read in this process and counts what it allocates,
// to show that a sample never copies the whole document text.
//
//   build/<dir>/tests/e2e_office_benchmark

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "app/com_handlers/word_com_handler.h"
#include "app/com_manager.h"
#include "app/com_worker.h"
#include "app/shutdown.h"
#include "app/trackers/excel_tracker.h"
#include "app/trackers/word_tracker.h"
#include "platform/backends.h"
#include "platform/standin/automation_model.h"
#include "platform/standin/automation_state_cache.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"

// Allocation counting for the in-process read: every allocation of this program goes through
// here; the counters are read only around the read being measured.
namespace {
std::atomic<std::size_t> g_allocated_bytes{0};
std::atomic<std::size_t> g_large_allocations{0};
std::atomic<std::size_t> g_large_threshold{static_cast<std::size_t>(-1)};
}  // namespace

// Not inlined, so that the compiler does not pair a caller's operator new with this free().
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (size >= g_large_threshold.load(std::memory_order_relaxed))
    g_large_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWordLength = 120000;  // characters (all in the BMP: UTF-16 units too)

// The program's threshold: info, so the worker's answer is not written out at debug level.
class QuietLogger final : public Logger {
 public:
  const std::string& name() const override { return name_; }
  bool enabled(LogLevel level) const override { return level >= LogLevel::info; }
  void log(LogLevel, std::string, std::exception_ptr) override {}

 private:
  std::string name_ = "app";
};

// Prose with accented letters and typographic punctuation, for the folding to work on.
std::string word_text() {
  const std::u32string paragraph =
      U"Caf\u00e9 r\u00e9sum\u00e9 \u2014 the na\u00efve budget \u201cforecast\u201d is due "
      U"on Friday\u2026 ";
  std::u32string text;
  while (text.size() < kWordLength) text += paragraph + U"\r";
  text.resize(kWordLength);
  return standin::u32_to_utf8(text);
}

Json word_state() {
  Json doc = {{"id", "long"},
              {"full_name", "C:\\Docs\\Long report.docx"},
              {"text", word_text()},
              {"properties",
               {{"Title", "Long report"},
                {"Creation Date", {{"$datetime", "2024-05-01T08:30:00"}}},
                {"Number of Pages", 48}}},
              {"sections", Json::array({{{"headers", {"ACME Ltd"}}, {"footers", {"Page"}}}})}};
  return {{"instances", Json::array({{{"id", "w"}, {"documents", {doc}}}})}};
}

Json excel_state() {
  Json cells = Json::array();
  for (int r = 0; r < 500; ++r) {
    Json row = Json::array();
    for (int c = 0; c < 30; ++c) {
      if (r == 0)
        row.push_back("Column " + std::to_string(c + 1));
      else if (c % 3 == 0)
        row.push_back("Item " + std::to_string(r));
      else
        row.push_back(r * 1.5 + c);
    }
    cells.push_back(row);
  }
  Json wb = {{"id", "big"},
             {"full_name", "C:\\Data\\Big.xlsx"},
             {"properties", {{"Creation Date", {{"$datetime", "2024-05-01T08:30:00"}}}}},
             {"sheets", Json::array({{{"name", "Data"}, {"cells", cells}}})}};
  return {{"instances", Json::array({{{"id", "x"}, {"workbooks", {wb}}}})}};
}

// A stand-in session with the application's state, settled past the margin in which a fresh
// version of the file is checked by its bytes at every member access: what is measured is the
// reader, not the stand-in's change detection.
struct Session {
  Session(const char* prog_id, const Json& state) {
    com.set_app(prog_id, state);
    std::this_thread::sleep_for(standin::STATE_RACY_MARGIN + 200ms);
  }
  test::StandinComSession com;
  test::ScopedEnv desktop{"ORVANE_DESKTOP", com.dir().c_str()};
  QuietLogger log;
  ShutdownManager owner{create_kill_on_close_job, log};
};

ComManagerOptions broker_options() {
  ComManagerOptions options;
  options.request_timeout = 30s;
  options.stop_timeout = 500ms;
  return options;
}

template <class Tracker>
void sample_through_the_worker(benchmark::State& state, const char* prog_id, const Json& app,
                               TrackerProps props) {
  Session session(prog_id, app);
  ComManager broker(session.log, session.owner, broker_options());
  Tracker tracker(
      props, TrackerServices{&system_clock(), SAMPLE_INTERVAL, nullptr, &broker, &session.log});
  // The first sample starts the worker and parses the state there.
  if (tracker.create_entry("2026-03-02T09:15:00Z").entry_id.empty())
    state.SkipWithError("the first sample read nothing");
  std::size_t content_bytes = 0;
  for (auto _ : state) {
    auto entry = tracker.create_entry("2026-03-02T09:15:00Z");
    content_bytes = entry.content.size();
    benchmark::DoNotOptimize(entry);
  }
  state.counters["content_bytes"] = static_cast<double>(content_bytes);
  broker.shutdown();
}

void BM_WordSample_120000Characters(benchmark::State& state) {
  sample_through_the_worker<WordTracker>(state, "Word.Application", word_state(),
                                         {"WINWORD.EXE", 4242, AppName::WORD});
}
BENCHMARK(BM_WordSample_120000Characters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExcelSample_500x30(benchmark::State& state) {
  sample_through_the_worker<ExcelTracker>(state, "Excel.Application", excel_state(),
                                          {"EXCEL.EXE", 4243, AppName::EXCEL});
}
BENCHMARK(BM_ExcelSample_500x30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker's Word read in this process, with the allocations of each read counted: a copy of
// the whole text is an allocation of at least the text's size in UTF-8.
void BM_WordRead_InProcess_Allocations(benchmark::State& state) {
  const std::string text = word_text();
  Session session("Word.Application", word_state());
  auto& runtime = session.com.runtime();
  ComApartment apartment(runtime);
  WordComHandler reader(runtime, session.log);
  benchmark::DoNotOptimize(reader.get_content());  // parses the state once
  std::size_t bytes = 0;
  std::size_t whole_copies = 0;
  for (auto _ : state) {
    g_allocated_bytes = 0;
    g_large_allocations = 0;
    g_large_threshold = text.size();
    auto props = reader.get_content();
    g_large_threshold = static_cast<std::size_t>(-1);
    bytes = g_allocated_bytes;
    whole_copies = std::max(whole_copies, g_large_allocations.load());
    benchmark::DoNotOptimize(props);
  }
  // The control: reading the whole text once shows as one such copy.
  g_large_allocations = 0;
  g_large_threshold = text.size();
  {
    ComApartment apartment_again(runtime);
    AutoValue whole = runtime.get_active_object("Word.Application")
                          .get("ActiveDocument")
                          .get("Content")
                          .get("Text");
    benchmark::DoNotOptimize(whole);
  }
  g_large_threshold = static_cast<std::size_t>(-1);
  state.counters["control_whole_text_read_copies"] = static_cast<double>(g_large_allocations);
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["bytes_allocated_per_read"] = static_cast<double>(bytes);
  state.counters["whole_text_copies_per_read"] = static_cast<double>(whole_copies);
}
BENCHMARK(BM_WordRead_InProcess_Allocations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv, orvane::default_handler_table);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
