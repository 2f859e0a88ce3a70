// The port search: the first port of the range on which nothing accepts connections; with every
// port of the range taken the process ends with status 0, whatever listens on the range's end.

#include "server_port.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

#include "support/loopback_socket.h"
#include "support/run_in_child.h"

namespace orvane {
namespace {

constexpr int kRange = 21;  // as SERVER_PORT_MIN..SERVER_PORT_MAX by default: 5174..5194

using test::loopback::Socket;

// A socket listening on 127.0.0.1:port, or kNoSocket.
Socket listen_on(int port) {
  return test::loopback::open_socket(true, port);
}

// Listeners on a block of kRange + 1 consecutive ports (the range and the port after it), away
// from the default range so that a program started by another test is not disturbed.
struct TakenBlock {
  TakenBlock() {
    for (int first = 32000; first < 60000 && fds.empty(); first += kRange + 7) {
      for (int p = first; p <= first + kRange; ++p) {
        const Socket fd = listen_on(p);
        if (fd == test::loopback::kNoSocket) break;
        fds.push_back(fd);
      }
      if (fds.size() == kRange + 1) {
        min = first;
      } else {
        release();
      }
    }
  }
  ~TakenBlock() { release(); }
  void release() {
    for (Socket fd : fds) test::loopback::close_socket(fd);
    fds.clear();
  }
  // Frees one port of the block.
  void free_port(int port) {
    test::loopback::close_socket(fds.at(port - min));
    fds[port - min] = test::loopback::kNoSocket;
  }
  int min = 0;
  std::vector<Socket> fds;
};

class StdoutLogger final : public Logger {
 public:
  const std::string& name() const override { return name_; }
  bool enabled(LogLevel) const override { return true; }
  void log(LogLevel, std::string message, std::exception_ptr) override {
    std::cout << message << std::endl;
  }

 private:
  std::string name_ = "app";
};

TEST(ServerPort, AllPortsOfTheRangeTakenEndsTheProcessWithStatus0) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  TakenBlock block;
  ASSERT_EQ(block.fds.size(), static_cast<std::size_t>(kRange + 1));
  Settings s;
  s.server_port_min = block.min;
  s.server_port_max = block.min + kRange;  // listened on too: it is never tried
  const auto child = test::run_in_child({}, ".", [&] {
    StdoutLogger log;
    const int port = get_available_port(s, log);
    std::cout << "chose " << port << std::endl;
    std::exit(3);
  });
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.out, "No available port found, exiting\n");
}

TEST(ServerPort, TheFirstPortNothingAcceptsOnIsChosen) {
  TakenBlock block;
  ASSERT_EQ(block.fds.size(), static_cast<std::size_t>(kRange + 1));
  block.free_port(block.min + 17);
  block.free_port(block.min + 20);
  EXPECT_EQ(find_available_port(block.min, block.min + kRange), block.min + 17);
  EXPECT_EQ(find_available_port(block.min, block.min + 17), std::nullopt);
  EXPECT_FALSE(accepts_connections(block.min + 20));
  EXPECT_TRUE(accepts_connections(block.min));
}

}  // namespace
}  // namespace orvane
