#include "app/program.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/activity_manager.h"
#include "app/app.h"
#include "app/com_manager.h"
#include "app/queue_flush.h"
#include "app/shutdown.h"
#include "app/trackers/away_watcher.h"
#include "app/trackers/event_publisher.h"
#include "app/trackers/exclusions.h"
#include "app/trackers/outlook_tracker.h"
#include "auth_manager.h"
#include "auth_request.h"
#include "build_config.h"
#include "config.h"
#include "logs/custom_logger.h"
#include "mutex.h"
#include "offline_queue.h"
#include "platform/backends.h"
#include "platform/credential_vault.h"
#include "platform/platform.h"
#include "server.h"
#include "shortcut.h"
#include "startup.h"
#include "state.h"
#include "theme_utils.h"
#include "utils/clock.h"
#include "utils/no_destructor.h"

namespace orvane {
namespace {

// Set once the instance exists, so that Quit ends only what was started.
std::atomic<ComManager*> built_broker{nullptr};
std::atomic<TrackingLifecycle*> built_lifecycle{nullptr};

// The content broker as the activity manager starts and stops it.
class BrokerWorkerControl final : public ContentWorkerControl {
 public:
  explicit BrokerWorkerControl(ComManager& broker) : broker_(broker) {}
  void set_user_name(const std::string& user_name) override { broker_.set_user_name(user_name); }
  void start_worker() override { broker_.start_worker(); }
  void shutdown() override { broker_.shutdown(); }

 private:
  ComManager& broker_;
};

// Where the Outlook tracker posts the e-mails and meetings it sweeps, and queues those it cannot
// deliver, like live events.
SweptRecordDelivery& swept_record_delivery() {
  static NoDestructor<SweptRecordDelivery> delivery(
      SweptRecordDelivery{request_manager(), offline_queue(),
                          [] { return auth_manager().is_authenticated(); }, activity_gateway_url});
  return *delivery;
}

ActivityManagerOptions process_activity_manager_options() {
  static NoDestructor<BrokerWorkerControl> worker(com_manager());
  ActivityManagerOptions options;
  // The process's trackers read content through the broker and publish to the activity service.
  options.trackers.services.broker = &com_manager();
  options.trackers.services.publisher = &activity_event_publisher();
  options.trackers.services.logger = &logger();
  options.trackers.windows = &platform::windows_port();
  options.trackers.ui_automation = &platform::ui_automation_port();
  options.trackers.swept_records = &swept_record_delivery();
  // Time away from the keyboard and what the user excluded are never recorded.
  static NoDestructor<AwayWatcher> away(platform::input_port(),
                                        std::chrono::seconds{settings().idle_timeout}, logger());
  options.trackers.services.away = away.get();
  options.trackers.exclusions = Exclusions{settings().excluded_apps, settings().excluded_sites};
  options.orgkey = [] { return auth_manager().orgkey(); };
  options.gateway_url = activity_gateway_url;
  options.queue_flusher = &queue_flusher();
  options.content_worker = worker.get();
  return options;
}

}  // namespace

// ---- the content broker and its job ----

ShutdownManager& shutdown_manager() {
  static NoDestructor<ShutdownManager> instance(create_kill_on_close_job, logger());
  return *instance;
}

ComManager& com_manager() {
  static ComManager& instance = []() -> ComManager& {
    ComManagerOptions options;
    options.request_timeout = std::chrono::seconds{settings().com_request_timeout};
    static NoDestructor<ComManager> broker(logger(), shutdown_manager(), std::move(options));
    built_broker.store(broker.get());
    return *broker;
  }();
  return instance;
}

// ---- delivery ----

OfflineQueue& offline_queue() {
  static NoDestructor<OfflineQueue> instance(system_clock(), logger());
  return *instance;
}

AuthManager& auth_manager() {
  static NoDestructor<AuthManager> instance(platform::credential_vault(), system_clock(),
                                            auth_config_from_settings, logger());
  return *instance;
}

Request& request_manager() {
  // After an authentication failure the tray shows the signed-out look.
  static NoDestructor<Request> instance(auth_manager(), system_clock(), logger(),
                                        Seconds(DEFAULT_TIMEOUT), state::show_signed_out_tray);
  return *instance;
}

OfflineQueueFlusher& queue_flusher() {
  static NoDestructor<OfflineQueueFlusher> instance(offline_queue(), request_manager());
  return *instance;
}

std::optional<std::string> activity_gateway_url() {
  return get_activity_gateway_url(auth_manager().get_api_url());
}

ActivityEventPublisher& activity_event_publisher() {
  static NoDestructor<ActivityEventPublisher> instance(
      request_manager(), offline_queue(), system_clock(), logger(),
      ActivityEventPublisherOptions{[] { return auth_manager().is_authenticated(); },
                                    activity_gateway_url});
  return *instance;
}

// ---- tracking ----

ActivityManager& activity_manager() {
  static NoDestructor<ActivityManager> instance(platform::windows_port(), logger(),
                                                process_activity_manager_options());
  return *instance;
}

TrackingLifecycle& tracking_lifecycle() {
  static TrackingLifecycle& instance = []() -> TrackingLifecycle& {
    static NoDestructor<TrackingLifecycle> lifecycle(activity_manager(), is_tracking, logger());
    setup_signal_handlers(logger());
    built_lifecycle.store(lifecycle.get());
    return *lifecycle;
  }();
  return instance;
}

// ---- the tray shell ----

namespace {

// The local server's part of the sign-in. Until the server is assembled here these are the shell's
// own: the signals are never set by a callback and no authorisation URL can be built, so a sign-in
// ends in the login error box.
// What the tray shell's sign-in and the start-up sequence take from the local server.
std::string server_authorization_url() {
  return auth_manager().get_vantrel_authorization_url(global_port());
}
StartupServer startup_server() {
  StartupServer server;
  server.initialize_globals = [] {
    initialize_globals(server_globals(), auth_manager(), settings(), logger());
    return global_port();
  };
  server.start_server_thread = [] { start_server(logger()); };
  return server;
}

}  // namespace

bool check_single_instance() {
  static NoDestructor<MutexManager> instance(*platform::process_backends().session_mutex, logger());
  return instance->acquire_mutex();
}

TrayShell& tray_shell() {
  auto& backends = platform::process_backends();
  static NoDestructor<TrayShell> instance(
      auth_manager(),
      ShellTracking{[] { tracking_lifecycle(); }, [] { start_tracking(); }, cleanup_tracking,
                    kill_content_worker},
      ShellServerLink{login_completed(), login_cancelled(), server_authorization_url},
      *backends.tray, *backends.message_boxes, *backends.launcher, ShellWaits::real(),
      TrayShellOptions{[](const std::string& name) { return get_themed_icon_path(name); },
                       [](int status) { end_process(status); }},
      logger());
  return *instance;
}

void run_app() {
  TrayShell& shell = tray_shell();
  run_app(
      shell, startup_server(),
      [] {
        check_for_updates(*platform::process_backends().launcher, logger(), kPackagedBuild,
                          program_directory());
      },
      logger());
}

// ---- the end ----

void cleanup_tracking() {
  if (TrackingLifecycle* lifecycle = built_lifecycle.load()) lifecycle->cleanup();
}

void kill_content_worker() {
  // The clean-up's shutdown may have given up on the worker; the job would end it with this
  // process in any case, but not on every system.
  if (ComManager* broker = built_broker.load()) broker->kill_worker();
}

void quit_program() {
  cleanup_tracking();
  kill_content_worker();
  end_process(0);
}

}  // namespace orvane
