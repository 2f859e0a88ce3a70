// The prefix's smoke test: one static program that uses each library of the prefix once, run
// under Wine by scripts/windows-deps.sh. One "OK" line per library; the first failure ends it
// with exit status 1.

#include <httplib.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <utf8proc.h>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/version.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <vips/vips8>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/pdf_builder.h"

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void ok(const std::string& line) {
  std::printf("OK %s\n", line.c_str());
}

std::string page_text(poppler::document& doc, int index) {
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  check(page != nullptr, "poppler: no page " + std::to_string(index));
  std::vector<char> utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
  return std::string(utf8.begin(), utf8.end());
}

void pdf_text() {
  const std::string pdf = orvane::test::PdfBuilder()
                              .text_page({"Hello from the smoke test", "second line"})
                              .text_page({"Page two"})
                              .bytes();
  QPDF qpdf;
  qpdf.processMemoryFile("smoke.pdf", pdf.data(), pdf.size());
  const auto pages = QPDFPageDocumentHelper(qpdf).getAllPages().size();
  check(pages == 2, "qpdf: " + std::to_string(pages) + " pages");
  ok("qpdf: wrote and read back a PDF of " + std::to_string(pages) + " pages");

  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  check(doc != nullptr && !doc->is_locked(), "poppler: the document did not open");
  check(doc->pages() == 2, "poppler: " + std::to_string(doc->pages()) + " pages");
  const std::string first = page_text(*doc, 0);
  check(first.find("Hello from the smoke test") != std::string::npos &&
            first.find("second line") != std::string::npos,
        "poppler: page 1 reads '" + first + "'");
  check(page_text(*doc, 1).find("Page two") != std::string::npos, "poppler: page 2");
  ok("poppler-cpp: text of 2 pages, page 1 of " + std::to_string(first.size()) + " bytes");

  // qpdf's native crypto writes it, poppler's reads it.
  const std::string locked =
      orvane::test::PdfBuilder().text_page({"Secret words"}).user_password("pw").bytes();
  std::unique_ptr<poppler::document> enc(
      poppler::document::load_from_raw_data(locked.data(), static_cast<int>(locked.size())));
  check(enc != nullptr && enc->is_locked(), "poppler: the encrypted document is not locked");
  check(!enc->unlock("", "pw"), "poppler: the password was not taken");
  check(page_text(*enc, 0).find("Secret words") != std::string::npos, "poppler: encrypted text");
  ok("qpdf + poppler-cpp: an encrypted PDF opened with its user password");
}

void image() {
  vips::VImage grey = vips::VImage::black(64, 48).linear(1.0, 128.0).cast(VIPS_FORMAT_UCHAR);
  vips::VImage rgb = vips::VImage::bandjoin({grey, grey, grey});
  void* data = nullptr;
  size_t size = 0;
  rgb.write_to_buffer(".png", &data, &size);
  const std::string png(static_cast<const char*>(data), size);
  g_free(data);
  check(png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0, "vips: no PNG signature");
  vips::VImage back = vips::VImage::new_from_buffer(png, "");
  check(back.width() == 64 && back.height() == 48 && back.bands() == 3,
        "vips: PNG read back as " + std::to_string(back.width()) + "x" +
            std::to_string(back.height()) + "x" + std::to_string(back.bands()));
  check(back.avg() > 127.5 && back.avg() < 128.5, "vips: PNG pixels");

  rgb.write_to_buffer(".jpg", &data, &size);
  const std::string jpeg(static_cast<const char*>(data), size);
  g_free(data);
  check(vips::VImage::new_from_buffer(jpeg, "").width() == 64, "vips: JPEG read back");
  ok("vips: 64x48 RGB to PNG in memory (" + std::to_string(png.size()) + " bytes) and JPEG (" +
     std::to_string(jpeg.size()) + " bytes), both read back");
}

void unicode() {
  const char* text = "\xEF\xAC\x81\xC3\xA9";  // U+FB01 (the fi ligature), U+00E9
  utf8proc_uint8_t* out = utf8proc_NFKD(reinterpret_cast<const utf8proc_uint8_t*>(text));
  check(out != nullptr, "utf8proc: NFKD failed");
  const std::string nfkd(reinterpret_cast<char*>(out));
  std::free(out);
  check(nfkd == "fie\xCC\x81", "utf8proc: NFKD gave '" + nfkd + "'");
  ok(std::string("utf8proc ") + utf8proc_version() + ": NFKD of the fi ligature and e-acute");
}

void http() {
  httplib::Server server;
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2000, 'p'), "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  check(port > 0, "httplib: no port on 127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  // gzip both ways: the server compresses, the client inflates (httplib's zlib support).
  auto res = client.Get("/ping", {{"Accept-Encoding", "gzip"}});
  server.stop();
  listener.join();
  check(res && res->status == 200, "httplib: GET /ping failed");
  check(res->body == std::string(2000, 'p'),
        "httplib: body of " + std::to_string(res->body.size()));
  check(res->get_header_value("Content-Encoding") == "gzip", "httplib: the body was not gzipped");
  ok("cpp-httplib: GET on 127.0.0.1:" + std::to_string(port) + ", a gzipped body inflated");
}

namespace beast {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using StringResponse = http::response<http::string_body>;

asio::awaitable<void> answer_one(tcp::acceptor& acceptor) {
  tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(socket, buffer, request, asio::use_awaitable);
  StringResponse response(http::status::ok, request.version());
  response.set(http::field::content_type, "text/plain");
  response.body() = "pong " + std::string(request.target());
  response.prepare_payload();
  co_await http::async_write(socket, response, asio::use_awaitable);
}

asio::awaitable<StringResponse> get(tcp::endpoint server, std::string target) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(server, asio::use_awaitable);
  http::request<http::string_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  co_await http::async_write(socket, request, asio::use_awaitable);
  boost::beast::flat_buffer buffer;
  StringResponse response;
  co_await http::async_read(socket, buffer, response, asio::use_awaitable);
  co_return response;
}

// Asio on the I/O completion port (AcceptEx from mswsock) with C++20 coroutines, Beast's HTTP on
// both ends of one loopback connection; a timer ends the run if either side hangs.
void loopback_get() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const tcp::endpoint server = acceptor.local_endpoint();
  std::string failure;
  asio::steady_timer deadline(io, std::chrono::seconds(30));
  deadline.async_wait([&](boost::system::error_code ec) {
    if (ec) return;
    failure = "no answer within 30 s";
    io.stop();
  });
  int running = 2;
  auto finished = [&](std::exception_ptr error) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      io.stop();
    } else if (--running == 0) {
      deadline.cancel();
    }
  };
  StringResponse answer;
  asio::co_spawn(io, answer_one(acceptor), finished);
  asio::co_spawn(io, get(server, "/ping"), [&](std::exception_ptr error, StringResponse r) {
    answer = std::move(r);
    finished(error);
  });
  io.run();
  check(failure.empty(), "asio/beast: " + failure);
  check(answer.result() == http::status::ok && answer.body() == "pong /ping",
        "asio/beast: answer " + std::to_string(answer.result_int()) + " '" + answer.body() + "'");
  ok("boost " BOOST_LIB_VERSION " asio + beast: GET on 127.0.0.1:" + std::to_string(server.port()) +
     " in coroutines, answered");
}

}  // namespace beast

}  // namespace

int main(int, char** argv) {
  try {
    if (VIPS_INIT(argv[0])) throw std::runtime_error("vips: VIPS_INIT failed");
    pdf_text();
    image();
    unicode();
    http();
    beast::loopback_get();
  } catch (const std::exception& e) {
    std::printf("FAILED %s\n", e.what());
    return 1;
  }
  return 0;
}
