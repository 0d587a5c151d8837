// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port, answers each request
// with what the test's handler returns (after an optional delay, its body optionally held back
// half-way until the test releases it, or followed by generated filler bytes, endless if asked, or
// after a head of the test's own) and stops by itself when it goes out of scope. Every wait is
// bounded: a request is read for at most 5 s and 64 KB, a held-back or delayed answer and the filler
// end when the server stops or the client hangs up.
//
// As a forward proxy (Role::ForwardProxy) it takes requests in absolute form ("GET http://host/path
// HTTP/1.1") and answers them itself through the handler, which sees the path as the target and the
// host in `proxiedHost`. Like many proxies it refuses CONNECT to any port but 443 (403), and since
// there is nothing to tunnel to on the test machine, CONNECT to port 443 gets 502; a request in
// origin form gets 400. Every request is recorded.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string userAgent;
  std::string contentType;
  std::string body;
  std::string proxiedHost;         // a forward proxy's request: the host (and port) it was for
  std::string proxyAuthorization;  // the Proxy-Authorization header
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  int delayMs = 0;                         // wait before the answer is sent
  std::size_t holdAfter = std::string::npos;  // send this many body bytes, then wait for Release()
  std::size_t announcedLength = std::string::npos;  // Content-Length when it is not the body's
  // After the body: this many filler bytes ('F'), generated as they are sent (kEndless: until the
  // client hangs up); announced in the Content-Length with the body.
  std::uint64_t fillBytes = 0;
  // The whole head (status line, headers, blank line) in place of the built one.
  std::string head = std::string();
};

constexpr std::uint64_t kEndless = ~std::uint64_t{0};

// A bound socket that does not listen: a connection to its port is refused, as to a server that
// is down.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("no loopback port");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  enum class Role { Server, ForwardProxy };

  explicit LoopbackHttpServer(Handler handler, Role role = Role::Server) : handler_(std::move(handler)), role_(role) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 8) != 0)
      throw std::runtime_error("the test server cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(listen_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://" + Host() + path; }

  // The requests so far, oldest first.
  std::vector<HttpRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Lets an answer held back by holdAfter go on.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // True while an answer is held back.
  bool Holding() const { return holding_; }

 private:
  static constexpr std::size_t kMaxRequest = 64 * 1024;
  static constexpr int kReadLimitMs = 5000;

  bool Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  void Serve() {
    while (!Stopping()) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int connection = ::accept(listen_, nullptr, nullptr);
      if (connection < 0) continue;
      HttpRequest request;
      if (ReadRequest(connection, request)) {
        const int refusal = role_ == Role::ForwardProxy ? Proxied(request) : 0;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        Answer(connection, refusal != 0 ? HttpAnswer{refusal, ""} : handler_(request));
      }
      ::close(connection);
    }
  }

  // A forward proxy's request: the absolute-form target split into the host and the path; the status
  // of the refusal for CONNECT and for a request in origin form, else 0.
  static int Proxied(HttpRequest& request) {
    if (request.method == "CONNECT") return request.target.size() > 4 && request.target.substr(request.target.size() - 4) == ":443" ? 502 : 403;
    const std::string scheme = "http://";
    if (request.target.rfind(scheme, 0) != 0) return 400;
    const std::size_t path = request.target.find('/', scheme.size());
    request.proxiedHost = request.target.substr(scheme.size(), path == std::string::npos ? std::string::npos : path - scheme.size());
    request.target = path == std::string::npos ? "/" : request.target.substr(path);
    return 0;
  }

  // Reads the head and a body of Content-Length bytes; false for a request that does not arrive.
  static bool ReadRequest(int connection, HttpRequest& request) {
    std::string data;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
    std::size_t headEnd = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        const std::string head = data.substr(0, headEnd);
        const std::size_t firstSpace = head.find(' ');
        const std::size_t secondSpace = head.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return false;
        request.method = head.substr(0, firstSpace);
        request.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.userAgent = HeaderValue(head, "user-agent");
        request.contentType = HeaderValue(head, "content-type");
        request.proxyAuthorization = HeaderValue(head, "proxy-authorization");
        const std::string declared = HeaderValue(head, "content-length");
        length = declared.empty() ? 0 : std::stoul(declared);
        if (length > kMaxRequest) return false;
      }
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) {
        request.body = data.substr(headEnd + 4, length);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0 || data.size() > kMaxRequest) return false;
      pollfd p{connection, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }

  static std::string HeaderValue(const std::string& head, const std::string& name) {
    std::size_t start = 0;
    while ((start = head.find("\r\n", start)) != std::string::npos) {
      start += 2;
      const std::size_t colon = head.find(':', start);
      const std::size_t end = head.find("\r\n", start);
      if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
      std::string key = head.substr(start, colon - start);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key != name) continue;
      std::string value = head.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    return "";
  }

  // Waits up to `ms`, or until the server stops (or, with `untilReleased`, until Release()).
  bool Wait(int ms, bool untilReleased) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_ || (untilReleased && released_); });
    return !stop_;
  }

  static bool Send(int connection, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(connection, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Answer(int connection, const HttpAnswer& answer) {
    if (answer.delayMs > 0 && !Wait(answer.delayMs, false)) return;
    const std::uint64_t announced =
        answer.announcedLength == std::string::npos ? answer.body.size() + answer.fillBytes : answer.announcedLength;
    const std::string head = !answer.head.empty() ? answer.head
                             : "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Type: text/html\r\n" +
                                   "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    if (!Send(connection, head.data(), head.size())) return;
    const std::size_t first = std::min(answer.holdAfter, answer.body.size());
    if (!Send(connection, answer.body.data(), first)) return;
    if (first < answer.body.size()) {
      holding_ = true;
      const bool goOn = Wait(60000, true);
      holding_ = false;
      if (!goOn) return;
      if (!Send(connection, answer.body.data() + first, answer.body.size() - first)) return;
    }
    SendFiller(connection, answer.fillBytes);
  }

  // Sends `count` filler bytes from one small block, waiting while the client does not read, until
  // the client hangs up or the server stops.
  void SendFiller(int connection, std::uint64_t count) {
    static const std::string block(64 * 1024, 'F');
    while (count > 0 && !Stopping()) {
      pollfd p{connection, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return;
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
      const ssize_t n = ::send(connection, block.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      if (count != kEndless) count -= static_cast<std::uint64_t>(n);
    }
  }

  Handler handler_;
  Role role_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool released_ = false;
  std::atomic<bool> holding_{false};
  std::vector<HttpRequest> requests_;
};

}  // namespace testing_support
