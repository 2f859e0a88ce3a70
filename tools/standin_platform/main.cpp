// standin_platform: the stand-in for the Vantrel platform's OAuth pages, token endpoint and
// activity service, on 127.0.0.1. Prints its port on one line once it accepts connections.
//
//   standin_platform --config platform.json [--port N] [--events-file events.jsonl] [--commands]
//
// See README.md for every option, route and command.

#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "standin_platform.h"

namespace {

using orvane::standin_platform::Platform;
using orvane::standin_platform::PlatformConfig;

constexpr const char* kUsage =
    "usage: standin_platform [--config FILE] [--port N] [--client-id ID] [--client-secret SECRET]\n"
    "                        [--redirect-uri URI]... [--api-endpoint URL] [--orgkey KEY]\n"
    "                        [--access-token-lifetime SECONDS] [--events-file FILE] [--commands]\n"
    "A client id and secret are required, on the command line or in the config file.\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "standin_platform: " << message << "\n" << kUsage;
  std::exit(2);
}

std::mutex quit_mutex;
std::condition_variable quit_changed;
bool quit = false;

void request_quit() {
  {
    std::lock_guard lock(quit_mutex);
    quit = true;
  }
  quit_changed.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by one thread with sigwait, so every other thread runs undisturbed.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  PlatformConfig config;
  bool commands = false;
  // The config file is read first wherever it stands, so the command line overrides it.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--config") {
      try {
        config = orvane::standin_platform::load_config_file(argv[i + 1], config);
      } catch (const std::exception& e) {
        usage_error(e.what());
      }
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      return argv[++i];
    };
    const auto number = [&]() -> int {
      const std::string v = value();
      try {
        std::size_t used = 0;
        const int n = std::stoi(v, &used);
        if (used != v.size() || n < 0) throw std::invalid_argument(v);
        return n;
      } catch (const std::exception&) {
        usage_error(arg + " needs a non-negative number");
      }
    };
    if (arg == "--config") {
      value();
    } else if (arg == "--port") {
      config.port = number();
    } else if (arg == "--client-id") {
      config.client_id = value();
    } else if (arg == "--client-secret") {
      config.client_secret = value();
    } else if (arg == "--redirect-uri") {
      config.redirect_uris.push_back(value());
    } else if (arg == "--api-endpoint") {
      config.api_endpoint = value();
    } else if (arg == "--orgkey") {
      config.orgkey = value();
    } else if (arg == "--access-token-lifetime") {
      config.access_token_lifetime = std::chrono::seconds(number());
    } else if (arg == "--events-file") {
      config.events_file = value();
    } else if (arg == "--commands") {
      commands = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      usage_error("unknown option " + arg);
    }
  }
  if (config.client_id.empty() || config.client_secret.empty())
    usage_error("no client id or secret");
  if (config.port > 65535) usage_error("--port must be at most 65535");

  Platform platform(config);
  try {
    platform.start();
  } catch (const std::exception& e) {
    std::cerr << "standin_platform: " << e.what() << "\n";
    return 1;
  }
  std::cout << platform.port() << std::endl;

  std::thread signal_thread([&] {
    int received = 0;
    sigwait(&signals, &received);
    request_quit();
  });
  signal_thread.detach();

  if (commands) {
    // One command per line, one reply line each; the end of input ends the platform, so it never
    // outlives the test that started it.
    std::thread reader([&] {
      for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit") break;
        std::cout << platform.command(line) << std::endl;
      }
      request_quit();
    });
    reader.detach();
  }

  std::unique_lock lock(quit_mutex);
  quit_changed.wait(lock, [] { return quit; });
  lock.unlock();
  platform.stop();
  std::cout << "bye" << std::endl;
  std::_Exit(0);
}
