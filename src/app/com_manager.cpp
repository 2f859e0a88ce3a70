#include "app/com_manager.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "utils/json_parse.h"

namespace orvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string app_text(AppName app) {
  return std::string(app_name_value(app));
}

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The wire form is JSON text; text that is not valid UTF-8 (an error message quoting a path, say)
// is carried with replacement characters rather than failing the record.
std::string wire_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_record(const std::string& record) {
  try {
    return parse_outside_json(record, "channel record");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("malformed channel record: ") + e.what());
  }
}

}  // namespace

std::string encode_request(const InputQDict& request) {
  Json record = Json::object();
  record["app"] = app_text(request.app);
  record["action"] = request.action;
  record["args"] = request.args.is_object() ? request.args : Json::object();
  return wire_text(record);
}

bool is_shutdown_marker(const std::string& record) {
  return record == SHUTDOWN_MARKER;
}

InputQDict decode_request(const std::string& record) {
  const Json value = parse_record(record);
  if (!value.is_object() || !value.contains("app") || !value["app"].is_string() ||
      !value.contains("action") || !value["action"].is_string())
    throw std::runtime_error("malformed request record");
  InputQDict request;
  const auto app = app_name_from_value(value["app"].get<std::string>());
  if (!app)
    throw std::runtime_error("unknown application kind: " + value["app"].get<std::string>());
  request.app = *app;
  request.action = value["action"].get<std::string>();
  if (value.contains("args") && value["args"].is_object()) request.args = value["args"];
  return request;
}

std::string encode_response(const OutputQDict& response) {
  Json record = Json::object();
  record["success"] = response.success;
  if (response.success)
    record["result"] = response.result;
  else
    record["error"] = response.error;
  return wire_text(record);
}

OutputQDict decode_response(const std::string& record) {
  const Json value = parse_record(record);
  if (!value.is_object() || !value.contains("success") || !value["success"].is_boolean())
    throw std::runtime_error("malformed response record");
  const char* field = value["success"].get<bool>() ? "result" : "error";
  if (!value.contains(field) || !value[field].is_string())
    throw std::runtime_error("malformed response record");
  if (value["success"].get<bool>()) return OutputQSuccess(value[field].get<std::string>());
  return OutputQError(value[field].get<std::string>());
}

ComManager::ComManager(Logger& log, ShutdownManager& shutdown_owner, ComManagerOptions options)
    : COM_REQUEST_TIMEOUT(options.request_timeout),
      options_(std::move(options)),
      log_(log),
      shutdown_owner_(shutdown_owner),
      input_q_(create_channel()),
      output_q_(create_channel()) {}

ComManager::~ComManager() {
  kill_worker();
}

void ComManager::kill_worker() {
  auto process = p();
  if (process && process->is_alive()) {
    process->kill();
    process->wait(options_.kill_timeout);
  }
}

void ComManager::set_user_name(const std::string& user_name) {
  std::lock_guard lock(state_lock_);
  user_name_ = user_name;
}

std::string ComManager::user_name() const {
  std::lock_guard lock(state_lock_);
  return user_name_;
}

std::shared_ptr<ChildProcess> ComManager::p() const {
  std::lock_guard lock(state_lock_);
  return p_;
}

std::shared_ptr<Channel> ComManager::input_q() const {
  std::lock_guard lock(state_lock_);
  return input_q_;
}

std::shared_ptr<Channel> ComManager::output_q() const {
  std::lock_guard lock(state_lock_);
  return output_q_;
}

void ComManager::set_p(std::shared_ptr<ChildProcess> process) {
  std::lock_guard lock(state_lock_);
  p_ = std::move(process);
}

void ComManager::start_worker() {
  std::lock_guard start(start_lock_);
  if (auto current = p(); current && current->is_alive()) {
    log_.debug("COM worker already alive (pid=%d), skipping start", current->pid());
    return;
  }
  const std::string user = user_name();
  log_.debug("Starting COM worker process for user=%s", user);
  try {
    const ChannelEnd requests = input_q()->end_for_child(ChannelSide::take);
    const ChannelEnd responses = output_q()->end_for_child(ChannelSide::put);
    ChildProgram program;
    program.path = options_.program_path;
    program.args = {WORKER_MARKER, requests.argument, responses.argument, user};
    program.args.insert(program.args.end(), options_.extra_args.begin(), options_.extra_args.end());
    program.inherited = requests.handles;
    program.inherited.insert(program.inherited.end(), responses.handles.begin(),
                             responses.handles.end());
    // The worker starts inside the job: it never runs outside it.
    program.job = shutdown_owner_.job_for_new_process();
    std::shared_ptr<ChildProcess> process = start_child_process(program);
    set_p(process);
    if (program.job) log_.info("Process (PID %d) assigned to job object", process->pid());
  } catch (const std::exception& e) {
    log_.error("Failed to start COM worker process: %s", e.what());
    set_p(nullptr);
  }
}

OutputQDict ComManager::send_request(AppName app, const std::string& action, const Json& args) {
  return send_request(app, action, args, COM_REQUEST_TIMEOUT);
}

OutputQDict ComManager::send_request(AppName app, const std::string& action, const Json& args,
                                     std::chrono::milliseconds timeout) {
  try {
    std::lock_guard lock(lock_);
    const std::string app_value = app_text(app);
    if (auto current = p(); !current || !current->is_alive()) {
      log_.debug("COM worker not running, starting before request %s/%s", app_value, action);
      start_worker();
    }

    const auto start = SteadyClock::now();
    log_.debug("Sending COM request: %s/%s timeout=%ds", app_value, action,
               std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    try {
      _clear_queues();
      InputQDict request{app, action, args.is_object() ? args : Json::object()};
      const auto worker = p();
      input_q()->put(encode_request(request), options_.put_timeout);
      OutputQDict response = decode_response(await_answer(worker, timeout));
      log_.debug("COM request %s/%s completed in %.3fs success=%s", app_value, action,
                 seconds_since(start), response.success ? "True" : "False");
      return response;
    } catch (const std::exception& e) {
      log_.error("COM request %s/%s failed after %.2fs: %s", app_value, action,
                 seconds_since(start), e.what());
      _restart_worker();
      return OutputQError(OFFICE_UNAVAILABLE_MESSAGE);
    }
  } catch (...) {
    // Nothing above should get here; the promise to callers is an answer, never an exception.
    return OutputQError(OFFICE_UNAVAILABLE_MESSAGE);
  }
}

std::string ComManager::await_answer(const std::shared_ptr<ChildProcess>& worker,
                                     std::chrono::milliseconds timeout) {
  const auto channel = output_q();
  const auto until = SteadyClock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
    try {
      return channel->take(std::clamp(left, std::chrono::milliseconds{0}, WORKER_WATCH_INTERVAL));
    } catch (const ChannelEmpty&) {
    }
    if (worker && !worker->is_alive()) {
      // It may have answered right before it ended.
      try {
        return channel->take(std::chrono::milliseconds{0});
      } catch (const ChannelEmpty&) {
      }
      throw std::runtime_error("COM worker ended without answering");
    }
    if (SteadyClock::now() >= until) throw ChannelEmpty("no record within the time limit");
  }
}

void ComManager::_restart_worker() {
  log_.error("COM worker process restarting");
  _stop_worker();
  _clear_queues();
  _create_new_queues();
  start_worker();
}

void ComManager::_stop_worker() {
  const auto process = p();
  if (!process || !process->is_alive()) return;
  try {
    input_q()->put(SHUTDOWN_MARKER, NO_LIMIT);
    if (!process->wait(options_.stop_timeout))
      throw std::runtime_error("COM worker did not shut down in time");
  } catch (const std::exception& e) {
    log_.error(
        "Terminating subprocess because error occurred when gracefully shutting down COM worker: "
        "%s",
        e.what());
    _forceful_shutdown(process);
  }
  // A stop marker the old worker never took would end the next worker started on these channels.
  _clear_queues();
  std::lock_guard lock(state_lock_);
  if (p_ == process) p_.reset();
}

void ComManager::_forceful_shutdown(const std::shared_ptr<ChildProcess>& process) {
  if (!process || !process->is_alive()) return;
  try {
    process->terminate();
    if (!process->wait(options_.terminate_timeout))
      throw std::runtime_error("COM worker did not terminate in time");
  } catch (const std::exception& e) {
    log_.error("Killing subprocess because error occurred when terminating COM worker: %s",
               e.what());
    try {
      if (process->is_alive()) {
        process->kill();
        process->wait(options_.kill_timeout);
      }
    } catch (...) {
    }
  }
}

void ComManager::_clear_queues() {
  try {
    input_q()->drain();
  } catch (const std::exception& e) {
    log_.error("Error clearing input queue: %s", e.what());
  }
  try {
    output_q()->drain();
  } catch (const std::exception& e) {
    log_.error("Error clearing output queue: %s", e.what());
  }
}

void ComManager::_create_new_queues() {
  for (const auto& channel : {input_q(), output_q()}) {
    try {
      channel->close();
    } catch (...) {
    }
  }
  auto requests = create_channel();
  auto responses = create_channel();
  std::lock_guard lock(state_lock_);
  input_q_ = std::move(requests);
  output_q_ = std::move(responses);
}

void ComManager::shutdown() {
  _clear_queues();
  _stop_worker();
  log_.info("COM manager shut down");
}

}  // namespace orvane
