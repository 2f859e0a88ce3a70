#include "server_http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "utils/ascii_case.h"

namespace orvane {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

using RequestParser = http::request_parser<http::string_body>;

// Bytes asked of the socket at a time.
constexpr std::size_t kReadSize = 4096;

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

// An answer beyond the connection cap, written without waiting: the client learns why it was
// turned away, and a client that does not read it is not waited for.
constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

class HttpConnection;

struct HttpListener::State {
  State(HttpLimits l, HttpHandlers h)
      : limits(l), handlers(std::move(h)), routes(static_cast<std::size_t>(l.route_threads)) {}

  void accept();
  void close_everything();

  const HttpLimits limits;
  const HttpHandlers handlers;
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  // A pause before accepting again after a failed accept (no descriptors left, say), so that
  // the network thread does not spin.
  net::steady_timer accept_pause{io};
  // The network thread's own: the connections open now, to close them at stop.
  std::unordered_map<HttpConnection*, std::weak_ptr<HttpConnection>> open;
  std::atomic<std::size_t> open_count{0};
  bool stopping = false;  // network thread only
  // Last, so that it is joined first: a route that finishes posts back to the network thread.
  net::thread_pool routes;
};

// One accepted connection: reads one request within the limits, has the routes answer it,
// writes the answer (or holds an event stream open) and closes. Lives on the network thread;
// only the route's call runs elsewhere.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(HttpListener::State& state, tcp::socket socket)
      : state_(state),
        stream_(std::move(socket)),
        buffer_(state.limits.max_head_bytes + 4096),
        deadline_(SteadyClock::now() + state.limits.request_deadline) {}

  void start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.limits.max_head_bytes));
    parser_->body_limit(state_.limits.max_body_bytes);
    read();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    stream_hold_.reset();
    state_.open.erase(this);
    state_.open_count.fetch_sub(1);
  }

 private:
  // Reads until the request is whole: each read bounded by the idle time, all of them by the
  // request's deadline. The bytes are read here and handed to the parser, so that every byte that
  // arrives counts as activity, even in the middle of a header line.
  void read() {
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return refuse(431);
    const auto idle_end = SteadyClock::now() + state_.limits.idle_timeout;
    stream_.expires_at(std::min(idle_end, deadline_));
    stream_.async_read_some(
        buffer_.prepare(std::min<std::size_t>(room, kReadSize)),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); });
  }

  void on_read(beast::error_code ec, std::size_t n) {
    if (closed_) return;
    // A client that went away or ran out of time gets nothing more.
    if (ec) return close();
    buffer_.commit(n);
    for (;;) {
      beast::error_code parse_ec;
      const std::size_t used = parser_->put(buffer_.data(), parse_ec);
      buffer_.consume(used);
      if (parse_ec == http::error::need_more) break;
      if (parse_ec == http::error::header_limit) return refuse(431);
      if (parse_ec == http::error::body_limit) return refuse(413);
      if (parse_ec) return refuse(400);
      if (parser_->is_header_done() && !head_checked_) {
        head_checked_ = true;
        if (const int status = head_refusal()) return refuse(status);
      }
      if (parser_->is_done()) return dispatch();
      if (used == 0 || buffer_.size() == 0) break;
    }
    read();
  }

  // The limits of the head that the parser does not know: the target's length, one line's
  // length and the number of fields.
  int head_refusal() const {
    const auto& request = parser_->get();
    if (request.target().size() > state_.limits.max_target_bytes) return 414;
    std::size_t fields = 0;
    for (const auto& field : request) {
      if (++fields > state_.limits.max_fields) return 431;
      if (field.name_string().size() + 2 + field.value().size() > state_.limits.max_field_bytes)
        return 431;
    }
    return 0;
  }

  void dispatch() {
    const auto& message = parser_->get();
    ServerRequest request = parse_request_target(view(message.target()));
    request.method = std::string(view(message.method_string()));
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(view(field.name_string())),
                                   std::string(view(field.value())));
    }
    head_only_ = message.method() == http::verb::head;
    parser_.reset();
    // The request is in; how long the route takes is not the client's doing.
    stream_.expires_never();
    net::post(state_.routes, [self = shared_from_this(), request = std::move(request)] {
      ServerAnswer answer = self->run_route(request);
      net::post(self->state_.io,
                [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
    });
  }

  ServerAnswer run_route(const ServerRequest& request) const {
    try {
      return state_.handlers.answer(request);
    } catch (...) {
      // The routes answer their own failures; this is the last guard of the thread.
      return state_.handlers.refusal(500);
    }
  }

  void refuse(int status) {
    parser_.reset();
    write(state_.handlers.refusal(status));
  }

  void write(ServerAnswer answer) {
    if (closed_) return;
    if (answer.stream && !head_only_) return write_stream(std::move(answer));
    auto& response = response_.emplace(static_cast<http::status>(answer.status), 11);
    set_head(response, answer);
    response.body() = std::move(answer.body);
    response.prepare_payload();
    // HEAD: the head of the GET answer, with its length, and no body.
    if (head_only_) response.body().clear();
    stream_.expires_after(state_.limits.write_timeout);
    http::async_write(stream_, response,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->linger();
                      });
  }

  template <class Response>
  static void set_head(Response& response, const ServerAnswer& answer) {
    if (!answer.content_type.empty()) response.set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) response.insert(name, value);
    response.keep_alive(false);
  }

  // The stream's head and its first message as one chunk; then the connection waits for the
  // client to go away (or the server to stop).
  void write_stream(ServerAnswer answer) {
    stream_hold_ = std::move(answer.stream);
    stream_message_ = std::move(answer.body);
    auto& response = stream_response_.emplace(static_cast<http::status>(answer.status), 11);
    set_head(response, answer);
    response.chunked(true);
    auto& serializer = stream_serializer_.emplace(response);
    stream_.expires_after(state_.limits.write_timeout);
    http::async_write_header(
        stream_, serializer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          net::async_write(self->stream_, http::make_chunk(net::buffer(self->stream_message_)),
                           [self](beast::error_code ec2, std::size_t) {
                             if (ec2) return self->close();
                             self->stream_.expires_never();
                             self->watch_stream();
                           });
        });
  }

  // Anything the client sends on an open stream is read and dropped; its end ends the stream.
  void watch_stream() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->watch_stream();
                            });
  }

  // The answer is out: stop sending, then read and drop what the client still sends until it
  // closes, for a bounded time and number of bytes, so that closing does not reset a
  // connection whose answer the client has not read yet.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(state_.limits.linger_timeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->lingered_ += n;
                              if (ec || self->lingered_ >= self->state_.limits.linger_bytes)
                                return self->close();
                              self->drain();
                            });
  }

  HttpListener::State& state_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const SteadyClock::time_point deadline_;
  std::optional<RequestParser> parser_;
  bool head_checked_ = false;
  bool head_only_ = false;
  bool closed_ = false;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response<http::empty_body>> stream_response_;
  std::optional<http::response_serializer<http::empty_body>> stream_serializer_;
  std::string stream_message_;
  std::shared_ptr<void> stream_hold_;
  std::array<char, 4096> discard_{};
  std::size_t lingered_ = 0;
};

void HttpListener::State::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == net::error::operation_aborted) return;
    if (ec) {
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !stopping) accept();
      });
      return;
    }
    if (open.size() >= limits.max_connections) {
      beast::error_code ignored;
      socket.non_blocking(true, ignored);
      socket.write_some(net::buffer(kBusyAnswer.data(), kBusyAnswer.size()), ignored);
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    } else {
      auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
      open.emplace(connection.get(), connection);
      open_count.fetch_add(1);
      connection->start();
    }
    accept();
  });
}

void HttpListener::State::close_everything() {
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_pause.cancel();
  std::vector<std::shared_ptr<HttpConnection>> connections;
  for (const auto& [raw, weak] : open) {
    if (auto connection = weak.lock()) connections.push_back(std::move(connection));
  }
  for (const auto& connection : connections) connection->close();
}

HttpListener::HttpListener(const std::string& host, int port, HttpLimits limits,
                           HttpHandlers handlers,
                           const std::function<void(std::uintptr_t)>& socket_options)
    : state_(std::make_unique<State>(limits, std::move(handlers))) {
  const auto fail = [&](const beast::error_code&) {
    throw std::runtime_error("cannot bind the local server to " + host + ":" +
                             std::to_string(port));
  };
  beast::error_code ec;
  const auto address = net::ip::make_address(host, ec);
  if (ec) fail(ec);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) fail(ec);
  if (socket_options) socket_options(static_cast<std::uintptr_t>(acceptor.native_handle()));
  acceptor.bind(endpoint, ec);
  if (ec) fail(ec);
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) fail(ec);
  state_->accept();
}

HttpListener::~HttpListener() {
  stop();
  state_->routes.join();
}

int HttpListener::port() const {
  beast::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

void HttpListener::run() {
  state_->io.run();
}

void HttpListener::stop() {
  net::post(state_->io, [state = state_.get()] { state->close_everything(); });
}

std::size_t HttpListener::open_connections() const {
  return state_->open_count.load();
}

}  // namespace orvane
