#include "app/activity_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/trackers/generic_tracker.h"
#include "platform/standin/windows_standin.h"
#include "support/recording_logger.h"
#include "support/standin_manager_desktop.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using test::wait_until;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class FakeWorker final : public ContentWorkerControl {
 public:
  void set_user_name(const std::string& name) override { calls.push_back("set_user_name " + name); }
  void start_worker() override { calls.push_back("start_worker"); }
  void shutdown() override {
    calls.push_back("shutdown");
    if (fail_shutdown) throw std::runtime_error("worker does not answer");
  }
  std::vector<std::string> calls;
  bool fail_shutdown = false;
};

// A real tracker from the factory, watched: when its loop ran, on which thread, and how many
// trackers were running at that moment.
class ProbeTracker final : public WindowTracker {
 public:
  ProbeTracker(std::shared_ptr<WindowTracker> inner, std::atomic<int>& running,
               std::atomic<int>& most_running, Logger& log)
      : WindowTracker(TrackerProps{inner->process_name(), inner->pid(), inner->name()},
                      TrackerServices{nullptr, SAMPLE_INTERVAL, nullptr, nullptr, &log}),
        inner_(std::move(inner)),
        running_(running),
        most_running_(most_running) {}

  void track() override {
    const int now_running = ++running_;
    int seen = most_running_.load();
    while (now_running > seen && !most_running_.compare_exchange_weak(seen, now_running)) {
    }
    thread_name = current_thread_name();
    started = true;
    if (fail_track) {
      --running_;
      throw std::runtime_error("tracker loop broke");
    }
    inner_->track();
    // Keeps the execution thread busy after the loop, as a slow final publication would.
    if (hold) hold->wait();
    --running_;
    finished = true;
  }
  void stop() override {
    WindowTracker::stop();
    inner_->stop();
    if (on_stop) on_stop();
    if (fail_stop) throw std::runtime_error("tracker refused to stop");
  }

  // Whether the inner tracker's loop has accepted a sample (every tracker here is a window
  // tracker).
  bool sampled() const {
    const auto* window_tracker =
        dynamic_cast<const BaseWindowTracker<GenericWindowEntry>*>(inner_.get());
    return window_tracker && window_tracker->last_entry().has_value();
  }

  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::string thread_name;
  std::shared_ptr<ManualResetEvent> hold;
  std::function<void()> on_stop;  // runs in stop(), after the tracker was told to stop
  bool fail_stop = false;
  bool fail_track = false;

 private:
  std::shared_ptr<WindowTracker> inner_;
  std::atomic<int>& running_;
  std::atomic<int>& most_running_;
};

// A manager on a stand-in session with the real factory and trackers, millisecond intervals, a
// fake clock for entry times and the periodic flush.
class Dispatcher : public ::testing::Test, protected test::StandinManagerDesktop {
 protected:
  ActivityManagerOptions options() {
    ActivityManagerOptions o = manager_options(windows);
    o.trackers.services.logger = &log;
    o.tracker_factory = [this](const ActiveProcess& process) -> std::shared_ptr<AllTrackers> {
      std::lock_guard lock(mutex);
      asked.push_back(process.name);
      if (process.name == fail_factory_for) throw std::runtime_error("factory broke");
      auto inner = ApplicationTrackerFactory::create_tracker(process, options_.trackers);
      if (!inner) return nullptr;
      auto probe = std::make_shared<ProbeTracker>(inner, running, most_running, log);
      if (configure) configure(*probe);
      probes.push_back(probe);
      return probe;
    };
    o.gateway_url = [] { return std::optional<std::string>("https://gateway.example"); };
    o.set_user_id = [this](const std::string& id) { user_ids.push_back(id); };
    o.content_worker = &worker;
    return o;
  }

  // Waits until the dispatcher has begun `more` further passes (it reads the foreground once a
  // pass), so that at least `more - 1` whole passes ran after the call: what a test asserts has
  // not changed then, did not change in those passes.
  void wait_for_passes(int more) {
    const int passes = observed_windows.foreground_reads();
    ASSERT_TRUE(wait_until([&] { return observed_windows.foreground_reads() >= passes + more; }));
  }
  static constexpr int kQuietPasses = 4;

  // The dispatcher notes a flush's time when the flush returns; two more passes make sure it has,
  // before a test moves the clock.
  void wait_for_flush_time_noted() { wait_for_passes(2); }

  // Waits until `p` runs and its loop has accepted a sample: stopped from then on it publishes a
  // final entry, whereas a tracker stopped before its first sample publishes nothing.
  void wait_for_a_sample(const ProbeTracker& p) {
    ASSERT_TRUE(wait_until([&] { return p.started.load(); }));
    ASSERT_TRUE(wait_until([&] { return p.sampled(); }));
  }

  void create(ActivityManagerOptions o) {
    options_ = o;
    manager = std::make_unique<ActivityManager>(observed_windows, log, std::move(o));
  }

  void start_run() {
    run_returned = false;
    run = std::thread([this] {
      try {
        manager->track_activity();
      } catch (...) {
        run_failure = std::current_exception();
      }
      run_returned = true;
    });
  }

  void stop_and_join() {
    manager->stop();
    run.join();
  }

  // Starts a run with the editor in front and waits for its tracker's first sample.
  std::shared_ptr<ProbeTracker> run_with_a_sampled_editor() {
    session.open_window(1, "notepad.exe", "a.txt - Notepad");
    start_run();
    auto first = probe(0);
    wait_for_a_sample(*first);
    return first;
  }

  // Makes the run's first periodic flush (its second flush) fail, brings it about and waits for
  // the run it ends.
  void end_the_run_by_a_failed_flush() {
    flusher.fail_at(2);
    wait_for_flush_time_noted();
    clock.advance(61s);
    ASSERT_TRUE(wait_until([&] { return run_returned.load(); }));
    run.join();
    ASSERT_TRUE(run_failure);
  }

  void TearDown() override {
    if (run.joinable()) {
      if (!run_returned) manager->stop();
      run.join();
    }
    manager.reset();
  }

  std::vector<std::shared_ptr<ProbeTracker>> created() {
    std::lock_guard lock(mutex);
    return probes;
  }
  std::shared_ptr<ProbeTracker> probe(std::size_t i) {
    std::shared_ptr<ProbeTracker> p;
    wait_until([&] { return created().size() > i; });
    auto all = created();
    return all.size() > i ? all[i] : nullptr;
  }
  std::vector<std::string> factory_calls() {
    std::lock_guard lock(mutex);
    return asked;
  }
  std::vector<std::string> published_processes() {
    std::vector<std::string> out;
    for (const auto& e : publisher.entries()) out.push_back(e.at("process_name"));
    return out;
  }

  FakeWorker worker;
  std::vector<std::string> user_ids;

  std::mutex mutex;
  std::vector<std::shared_ptr<ProbeTracker>> probes;
  std::vector<std::string> asked;
  std::string fail_factory_for;
  std::function<void(ProbeTracker&)> configure;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  ActivityManagerOptions options_;
  std::unique_ptr<ActivityManager> manager;
  std::thread run;
  std::atomic<bool> run_returned{false};
  std::exception_ptr run_failure;
};

// The dispatcher's rules are the same for every tracker: an editor with the window tracker.
TEST_F(Dispatcher, AnEditorThenTheShellThenTheEditorAgain) {
  create(options());
  auto editor = session.open_window(100, "notepad.exe", "Brief.txt - Notepad");
  start_run();

  auto first = probe(0);
  ASSERT_TRUE(first);
  wait_for_a_sample(*first);
  EXPECT_EQ(first->thread_name, "TrackerExecutionThread");
  EXPECT_EQ(first->pid(), 100);

  // The shell comes to the front: the editor's tracker stops and publishes; nothing else runs.
  session.open_window(200, "explorer.exe", "File Explorer");
  ASSERT_TRUE(wait_until([&] { return first->finished.load(); }));
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe"));
  wait_for_passes(kQuietPasses);
  EXPECT_THAT(factory_calls(), ElementsAre("notepad.exe", "explorer.exe"));
  EXPECT_EQ(created().size(), 1u);
  EXPECT_EQ(running.load(), 0);

  // The editor again, the same process: a new tracker.
  session.set_foreground(editor);
  auto second = probe(1);
  ASSERT_TRUE(second);
  wait_for_a_sample(*second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->pid(), 100);
  EXPECT_FALSE(second->stop_requested());

  stop_and_join();
  EXPECT_TRUE(second->finished);
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe", "notepad.exe"));
  EXPECT_EQ(most_running.load(), 1);
  EXPECT_EQ(log.count("No tracker for process explorer.exe — not a tracked application"), 1u);
  EXPECT_EQ(log.count("Stopping previous tracker GenericWindowTracker (pid=100)"), 0u)
      << "the probe, not the inner class, is what the dispatcher holds";
  EXPECT_EQ(log.count("Stopping previous tracker ProbeTracker (pid=100)"), 1u);
}

TEST_F(Dispatcher, AnotherWindowOfTheSameProcessIsNoChange) {
  create(options());
  session.open_window(100, "notepad.exe", "a.txt - Notepad");
  start_run();
  auto first = probe(0);
  wait_for_a_sample(*first);
  session.open_window(100, "notepad.exe", "b.txt - Notepad");
  wait_for_passes(kQuietPasses);
  EXPECT_EQ(factory_calls().size(), 1u);
  EXPECT_FALSE(first->stop_requested());
}

TEST_F(Dispatcher, TrackerSupersededInTheSlotNeverRuns) {
  auto hold = std::make_shared<ManualResetEvent>();
  configure = [&](ProbeTracker& p) {
    if (p.process_name() == "notepad.exe") p.hold = hold;
  };
  create(options());
  auto first = run_with_a_sampled_editor();

  // Two changes while the execution thread is still busy with the first tracker.
  session.open_window(2, "calc.exe", "Calculator");
  auto superseded = probe(1);
  ASSERT_TRUE(wait_until([&] { return first->stop_requested(); }));
  session.open_window(3, "mspaint.exe", "Untitled - Paint");
  auto last = probe(2);
  ASSERT_TRUE(wait_until([&] { return superseded->stop_requested(); }));
  hold->set();

  wait_for_a_sample(*last);
  stop_and_join();
  EXPECT_FALSE(superseded->started);
  // A generic tracker samples the foreground title, so a notepad sample taken after Calculator came
  // to the front may end a first notepad entry early: notepad may publish twice, calc never.
  const auto published = published_processes();
  ASSERT_GE(published.size(), 2u);
  EXPECT_EQ(published.front(), "notepad.exe");
  EXPECT_EQ(published.back(), "mspaint.exe");
  EXPECT_THAT(published, Not(Contains("calc.exe")));
  EXPECT_EQ(most_running.load(), 1);
}

TEST_F(Dispatcher, RunningTrackerOutlivesItsProcessUntilAnotherComesToTheFront) {
  create(options());
  auto notes = session.open_window(1, "notepad.exe", "a.txt - Notepad");
  start_run();
  auto first = probe(0);
  wait_for_a_sample(*first);

  session.set_foreground(std::nullopt);
  wait_for_passes(kQuietPasses);
  session.set_foreground(notes);
  session.set_process_running(1, false);
  wait_for_passes(kQuietPasses);
  EXPECT_FALSE(first->stop_requested());
  EXPECT_EQ(factory_calls().size(), 1u);

  session.open_window(2, "calc.exe", "Calculator");
  ASSERT_TRUE(wait_until([&] { return first->finished.load(); }));
  stop_and_join();
}

TEST_F(Dispatcher, UntrackedProcessInFrontIsAskedOnceAndHoldsThePeriodicFlush) {
  create(options());
  session.open_window(7, "LockApp.exe", "Windows Default Lock Screen");
  start_run();
  ASSERT_TRUE(wait_until([&] { return factory_calls().size() == 1; }));
  EXPECT_EQ(flusher.count(), 1u) << "the flush at the start of the run";

  // Ten minutes pass with the lock screen in front.
  for (int i = 0; i < 10; ++i) {
    clock.advance(60s);
    wait_for_passes(2);
  }
  EXPECT_EQ(factory_calls().size(), 1u);
  EXPECT_EQ(flusher.count(), 1u);
  EXPECT_TRUE(created().empty());

  // A tracked process: the next pass reaches the flush check.
  session.open_window(8, "notepad.exe", "a.txt - Notepad");
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 2; }));
  EXPECT_EQ(log.count("Flushing offline queue (periodic)"), 1u);
  stop_and_join();
}

TEST_F(Dispatcher, FlushesAtTheStartAndThenAtMostOncePerInterval) {
  create(options());
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  start_run();
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 1; }));
  wait_for_flush_time_noted();
  clock.advance(59s);
  wait_for_passes(kQuietPasses);
  EXPECT_EQ(flusher.count(), 1u);
  clock.advance(2s);
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 2; }));
  wait_for_passes(kQuietPasses);
  EXPECT_EQ(flusher.count(), 2u);
  stop_and_join();
  for (const auto& url : flusher.urls()) EXPECT_EQ(url, "https://gateway.example");
}

TEST_F(Dispatcher, FactoryFailureKeepsThePreviousTrackerAndIsNotRetried) {
  fail_factory_for = "calc.exe";
  create(options());
  auto notes = session.open_window(1, "notepad.exe", "a.txt - Notepad");
  start_run();
  auto first = probe(0);
  wait_for_a_sample(*first);

  session.open_window(2, "calc.exe", "Calculator");
  ASSERT_TRUE(wait_until([&] { return factory_calls().size() == 2; }));
  wait_for_passes(kQuietPasses);
  EXPECT_EQ(factory_calls().size(), 2u);
  EXPECT_FALSE(first->stop_requested());
  EXPECT_THAT(log.lines_at(LogLevel::error), Contains("Error adding new tracker: factory broke"));

  // Back to the tracker's own process: it simply goes on.
  session.set_foreground(notes);
  wait_for_passes(kQuietPasses);
  EXPECT_EQ(factory_calls().size(), 2u);
  EXPECT_FALSE(first->stop_requested());
  stop_and_join();
}

TEST_F(Dispatcher, FailingStopOfThePreviousTrackerStillHandsOff) {
  configure = [](ProbeTracker& p) { p.fail_stop = p.process_name() == "notepad.exe"; };
  create(options());
  auto first = run_with_a_sampled_editor();
  session.open_window(2, "calc.exe", "Calculator");
  auto second = probe(1);
  wait_for_a_sample(*second);
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("Error handling last tracker: tracker refused to stop"));
  stop_and_join();
}

TEST_F(Dispatcher, ATrackerFailingOnTheExecutionThreadIsForgottenAndTheThreadGoesOn) {
  configure = [](ProbeTracker& p) { p.fail_track = p.process_name() == "notepad.exe"; };
  create(options());
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  start_run();
  auto first = probe(0);
  ASSERT_TRUE(wait_until([&] { return first->started.load(); }));
  ASSERT_TRUE(
      wait_until([&] { return log.count("Error in app thread loop: tracker loop broke") == 1; }));

  session.open_window(2, "calc.exe", "Calculator");
  auto second = probe(1);
  wait_for_a_sample(*second);
  EXPECT_EQ(second->thread_name, "TrackerExecutionThread");
  stop_and_join();
  EXPECT_TRUE(second->finished);
  EXPECT_THAT(published_processes(), ElementsAre("calc.exe"));
}

TEST_F(Dispatcher, StopPublishesTheFinalEntryJoinsAndShutsTheWorkerDown) {
  create(options());
  auto first = run_with_a_sampled_editor();
  EXPECT_TRUE(manager->app_thread_alive());

  stop_and_join();
  EXPECT_TRUE(first->finished);
  EXPECT_FALSE(manager->app_thread_alive());
  EXPECT_TRUE(manager->cleanup_event.is_set());
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe"));
  EXPECT_THAT(worker.calls, ElementsAre("set_user_name Unknown", "start_worker", "shutdown"));
  auto info = log.lines_at(LogLevel::info);
  EXPECT_THAT(info, Contains("Stopping activity manager..."));
  EXPECT_EQ(info.back(), "Shutdown complete");
}

TEST_F(Dispatcher, SlowFinalPublicationDoesNotHoldTheCleanUp) {
  auto o = options();
  o.join_timeout = 50ms;
  create(o);
  std::atomic<bool> publication_returned{false};
  auto first = run_with_a_sampled_editor();

  publisher.on_publish([&] {
    std::this_thread::sleep_for(400ms);
    publication_returned = true;
  });
  stop_and_join();
  EXPECT_FALSE(publication_returned) << "clean-up waited for the publication";
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("App thread did not finish within 5 second timeout"));
  EXPECT_TRUE(manager->cleanup_event.is_set());
  EXPECT_THAT(worker.calls, Contains("shutdown"));

  ASSERT_TRUE(wait_until([&] { return publication_returned.load(); }));
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe"));
}

// The thread abandoned at clean-up is still in its tracker's publication when tracking starts
// again; its tracker must have finished before the new run's first tracker starts.
TEST_F(Dispatcher, NewRunWaitsForTheThreadAbandonedAtCleanUp) {
  auto o = options();
  o.join_timeout = 20ms;
  create(o);
  auto first = run_with_a_sampled_editor();
  publisher.on_publish([&] { std::this_thread::sleep_for(200ms); });
  stop_and_join();
  ASSERT_FALSE(first->finished);
  publisher.on_publish(nullptr);

  start_run();
  auto second = probe(1);
  wait_for_a_sample(*second);
  EXPECT_TRUE(first->finished);
  EXPECT_EQ(most_running.load(), 1);
  stop_and_join();
}

TEST_F(Dispatcher, WaitForCleanupBeforeStopBlocksUntilThatCleanUp) {
  create(options());
  auto first = run_with_a_sampled_editor();

  std::atomic<bool> returned{false};
  std::atomic<bool> finished_at_return{false};
  std::thread waiter([&] {
    returned = manager->wait_for_cleanup();
    finished_at_return = first->finished.load();
  });
  wait_for_passes(kQuietPasses);
  EXPECT_FALSE(returned);
  stop_and_join();
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(finished_at_return) << "returned before the clean-up";
}

// The lifecycle begins the next run as soon as a stopped run returns, while that stop may still be
// cleaning up (here its tracker's stop is slow): the clean-up is the stopped run's and leaves the
// next run's tracker, execution thread and clean-up signal alone.
TEST_F(Dispatcher, CleanUpOfAStoppedRunLeavesTheNextRunAlone) {
  ManualResetEvent release;
  std::atomic<int> notepad_stops{0};
  configure = [&](ProbeTracker& p) {
    if (p.process_name() == "notepad.exe")
      p.on_stop = [&] {
        if (notepad_stops++ == 0) release.wait();
      };
  };
  create(options());
  auto first = run_with_a_sampled_editor();

  std::thread stopper([&] { manager->stop(); });
  ASSERT_TRUE(wait_until([&] { return run_returned.load(); }));
  run.join();
  session.open_window(2, "calc.exe", "Calculator");
  start_run();
  auto second = probe(1);
  wait_for_a_sample(*second);
  release.set();
  stopper.join();

  EXPECT_FALSE(second->stop_requested());
  EXPECT_TRUE(manager->app_thread_alive()) << "the clean-up took the next run's thread";
  // A quit now must wait for the next run's own clean-up, which publishes its final entry.
  EXPECT_FALSE(manager->cleanup_event.is_set()) << "the clean-up signalled the next run's";
  EXPECT_THAT(log.lines_at(LogLevel::error), Not(Contains(HasSubstr("did not finish"))));
  stop_and_join();
  EXPECT_TRUE(manager->cleanup_event.is_set());
  EXPECT_TRUE(second->finished);
  EXPECT_EQ(most_running.load(), 1);
}

// A failed flush ends the run but not the execution thread; the next run stops that thread's
// tracker (which publishes its final entry) and joins it before it begins.
TEST_F(Dispatcher, FailedFlushEndsTheRunAndTheNextRunRetiresItsThread) {
  create(options());
  auto first = run_with_a_sampled_editor();
  end_the_run_by_a_failed_flush();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(manager->manager_event.is_set());
  EXPECT_TRUE(manager->app_thread_alive()) << "the failed run leaves its execution thread";
  EXPECT_FALSE(first->stop_requested());
  EXPECT_TRUE(publisher.entries().empty());

  start_run();
  auto second = probe(1);
  wait_for_a_sample(*second);
  EXPECT_TRUE(first->finished);
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe"));
  EXPECT_EQ(most_running.load(), 1);
  stop_and_join();
  EXPECT_THAT(published_processes(), ElementsAre("notepad.exe", "notepad.exe"));
}

// Quit while a new run is still retiring the failed run's thread (whose final publication is
// slow): that stop must end the new run, not be undone by it, and its clean-up stays completed.
TEST_F(Dispatcher, StopWhileTheNextRunRetiresTheOldThreadEndsThatRun) {
  create(options());
  auto first = run_with_a_sampled_editor();
  end_the_run_by_a_failed_flush();
  if (HasFatalFailure()) return;
  run_failure = nullptr;

  ManualResetEvent release;
  publisher.on_publish([&] { release.wait(); });
  start_run();
  ASSERT_TRUE(wait_until(
      [&] { return log.count("Stopping the tracker execution thread of the previous run") == 1; }));
  manager->stop();
  EXPECT_TRUE(manager->cleanup_event.is_set());
  release.set();

  ASSERT_TRUE(wait_until([&] { return run_returned.load(); })) << "the stop was undone";
  run.join();
  EXPECT_FALSE(run_failure);
  EXPECT_TRUE(manager->cleanup_event.is_set());
  EXPECT_TRUE(manager->wait_for_cleanup());
  EXPECT_TRUE(first->finished);
  EXPECT_EQ(created().size(), 1u) << "no tracker of the stopped run";
  EXPECT_FALSE(manager->app_thread_alive());
}

// A flush is given the gateway URL as it is at that moment, absent included: the request handler
// then falls back to the organisation's API URL.
TEST_F(Dispatcher, EveryFlushAsksForTheGatewayUrlAnewAndFlushesWithoutOne) {
  auto o = options();
  std::atomic<int> asked{0};
  o.gateway_url = [&]() -> std::optional<std::string> {
    if (asked++ == 0) return std::nullopt;
    return "https://gw.example";
  };
  create(o);
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  start_run();
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 1; }));
  wait_for_flush_time_noted();
  clock.advance(61s);
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 2; }));
  stop_and_join();
  EXPECT_THAT(flusher.urls(),
              ElementsAre(std::nullopt, std::optional<std::string>("https://gw.example")));
}

TEST_F(Dispatcher, StopWithoutARunStillCompletesTheCleanUp) {
  worker.fail_shutdown = true;
  create(options());
  manager->stop();
  EXPECT_TRUE(manager->wait_for_cleanup());
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("Error shutting down com manager process: worker does not answer"));
}

struct CreationCase {
  const char* label;
  std::optional<std::string> orgkey;
  bool fail_set_user_id;
  const char* user;
};

class Creation : public ::testing::TestWithParam<CreationCase> {};

TEST_P(Creation, TellsTheLoggersAndTheWorkerTheUserName) {
  const auto& c = GetParam();
  RecordingLogger log;
  FakeWorker worker;
  std::vector<std::string> ids;
  ActivityManagerOptions o;
  o.orgkey = [&] { return c.orgkey; };
  o.set_user_id = [&](const std::string& id) {
    ids.push_back(id);
    if (c.fail_set_user_id) throw std::runtime_error("sink closed");
  };
  o.content_worker = &worker;
  test::StandinSession session;
  standin::StandinWindows windows(session.dir());
  ActivityManager manager(windows, log, o);
  EXPECT_THAT(ids, ElementsAre(c.user));
  EXPECT_THAT(worker.calls, ElementsAre(std::string("set_user_name ") + c.user, "start_worker"));
  if (c.fail_set_user_id) {
    EXPECT_THAT(log.lines_at(LogLevel::error),
                ElementsAre("Error initializing logging: sink closed"));
  } else {
    EXPECT_TRUE(log.lines_at(LogLevel::error).empty());
  }
  EXPECT_FALSE(manager.app_thread_alive());
}

INSTANTIATE_TEST_SUITE_P(Users, Creation,
                         ::testing::Values(CreationCase{"OrgKey", "org-42", false, "org-42"},
                                           CreationCase{"NoAccount", std::nullopt, false,
                                                        "Unknown"},
                                           CreationCase{"EmptyKey", "", false, "Unknown"},
                                           CreationCase{"LoggersRefuse", "org-7", true, "org-7"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ForegroundProcess, IsTheRunningOwnerOfTheFrontWindowOrNothing) {
  test::StandinSession session;
  standin::StandinWindows windows(session.dir());
  RecordingLogger log;
  ActivityManager manager(windows, log, {});

  EXPECT_FALSE(manager.get_active_window_process()) << "nothing in front";
  auto w = session.open_window(31, "Notepad.exe", "a.txt - Notepad");
  auto p = manager.get_active_window_process();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Notepad.exe");
  EXPECT_EQ(p->pid, 31u);

  session.set_process_running(31, false);
  EXPECT_FALSE(manager.get_active_window_process()) << "exited";
  session.remove_process(31);
  EXPECT_FALSE(manager.get_active_window_process()) << "no such process";
  session.set_foreground(w + 0x1000);
  EXPECT_FALSE(manager.get_active_window_process()) << "no such window";
  session.write_file("desktop.json", "{ not json");
  EXPECT_FALSE(manager.get_active_window_process()) << "unreadable";
}

}  // namespace
}  // namespace orvane
