// A stand-in member access with the application's state parsed afresh (the cold path: the file
// read and parsed at every call, as before the state cache) against the cached path (the version
// of the file known, its parse reused), and the cache's own two ways of knowing a version.
//
//   build/<dir>/tests/platform_standin_automation_benchmark

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/standin/automation_state_cache.h"
#include "platform/standin/session.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

constexpr const char* kApp = "Orvane.BenchDoc";

// A document application as a reader meets it: a few open documents with some text and
// properties (about 25 KB of JSON).
Json bench_state() {
  Json docs = Json::array();
  for (int d = 0; d < 5; ++d) {
    Json doc = test::doc_app_document("C:\\Docs\\Report " + std::to_string(d) + ".docx",
                                      std::string(4000, 'x'));
    for (int p = 0; p < 10; ++p) doc["properties"]["Property " + std::to_string(p)] = p;
    docs.push_back(doc);
  }
  return test::document_app(Json::array({test::doc_app_instance("main", true, docs)}));
}

struct BenchSession {
  BenchSession() {
    session.set_app(kApp, bench_state());
    // Past the margin in which a fresh version is verified by its bytes at every call.
    std::this_thread::sleep_for(standin::STATE_RACY_MARGIN + std::chrono::milliseconds(200));
  }
  test::StandinComSession session;
  ComApartment apartment{session.runtime()};
};

void BM_MemberAccess_ColdParse(benchmark::State& state) {
  BenchSession bench;
  auto& rt = bench.session.runtime();
  AutoValue doc = rt.get_active_object(kApp).get("ActiveDocument");
  for (auto _ : state) {
    rt.forget_parsed_state();
    benchmark::DoNotOptimize(doc.get("FullName"));
  }
}
BENCHMARK(BM_MemberAccess_ColdParse);

void BM_MemberAccess_Cached(benchmark::State& state) {
  BenchSession bench;
  auto& rt = bench.session.runtime();
  AutoValue doc = rt.get_active_object(kApp).get("ActiveDocument");
  for (auto _ : state) benchmark::DoNotOptimize(doc.get("FullName"));
  state.counters["parses"] = static_cast<double>(rt.state_parses());
}
BENCHMARK(BM_MemberAccess_Cached);

// The cache alone on the same file: a version within the margin is checked by its bytes, a stable
// one by its identity.
void cache_read(benchmark::State& state, std::chrono::nanoseconds margin) {
  BenchSession bench;
  standin::StateFileCache cache(margin);
  const auto file = standin::com_state_file(bench.session.dir(), kApp);
  for (auto _ : state) benchmark::DoNotOptimize(cache.read(file));
  state.counters["parses"] = static_cast<double>(cache.parses());
}
void BM_StateCache_FreshVersionByContent(benchmark::State& state) {
  cache_read(state, std::chrono::hours(24));
}
void BM_StateCache_StableVersionByIdentity(benchmark::State& state) {
  cache_read(state, std::chrono::nanoseconds(0));
}
BENCHMARK(BM_StateCache_FreshVersionByContent);
BENCHMARK(BM_StateCache_StableVersionByIdentity);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
