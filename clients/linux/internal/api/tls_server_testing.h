// A TLS server on the IPv4 loopback for the transport's tests: it takes
// one connection after another and follows a script for each (read a
// request, send bytes as they are or cut inside their TLS record, close,
// close as soon as bytes arrive, or hold the connection open without a
// word), with the test build's certificate or another, in TLS 1.3 or
// another version, or without TLS at all.
//
//   ScriptedServer srv({{.steps = {Read(), Send("HTTP/1.1 200 OK\r\n..."), Close()}}});
//   api::Transport t({.origin = srv.Origin(), .pins = Pins(), .ca_file = ...});
//   ... srv.Accepted(), srv.Requests(), WaitUntil([&] { return srv.Requests() == 1; })
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "testing/service/test_pki.h"

namespace veltra::api::testutil {

struct Step {
  enum Kind { kRead, kSend, kSendCut, kClose, kDrop, kHold, kCloseOnArrival, kDropOnArrival } kind;
  std::string bytes;  // for kSend and kSendCut
};
inline Step Read() { return {Step::kRead, {}}; }
inline Step Send(std::string bytes) { return {Step::kSend, std::move(bytes)}; }
// Sends the first half of the TLS record that carries `bytes`, and then
// closes the TCP connection: the end of the stream comes inside a record.
inline Step SendCut(std::string bytes) { return {Step::kSendCut, std::move(bytes)}; }
inline Step Close() { return {Step::kClose, {}}; }
// Closes the TCP connection without TLS's close_notify, as many servers do.
inline Step Drop() { return {Step::kDrop, {}}; }
// Reads until the client closes (or the server stops) and answers nothing.
inline Step Hold() { return {Step::kHold, {}}; }
// Close as soon as bytes arrive, without reading them, as a server does
// whose idle limit a request crosses: close_notify and FIN, or FIN alone.
// The unread bytes make the kernel answer with a reset, as it does for a
// request that reaches a socket the server has closed.
inline Step CloseOnArrival() { return {Step::kCloseOnArrival, {}}; }
inline Step DropOnArrival() { return {Step::kDropOnArrival, {}}; }

struct Conn {
  std::vector<Step> steps;
  // false: the TCP connection only, no TLS; the steps then read whatever
  // has arrived (kRead) and send their bytes as they are, and without steps
  // the server reads until the client closes.
  bool handshake = true;
  std::string cert;              // the chain file; empty: the test build's server certificate
  std::string key;               // the key of `cert`
  int version = TLS1_3_VERSION;  // the one TLS version the server speaks
};

class ScriptedServer {
 public:
  // `bind`: an IPv4 loopback address.
  explicit ScriptedServer(std::vector<Conn> conns, const char* bind = "127.0.0.1")
      : conns_(std::move(conns)), bind_(bind) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
    SSL_CTX_use_certificate_chain_file(ctx_, std::string(testing::pki::kServerCert).c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, std::string(testing::pki::kServerKey).c_str(), SSL_FILETYPE_PEM);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, bind, &a.sin_addr);
    socklen_t len = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    if (const int fd = current_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
    SSL_CTX_free(ctx_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string Origin() const { return "https://" + bind_ + ":" + std::to_string(port_); }
  int port() const { return port_; }
  int Accepted() const { return accepted_; }
  int Requests() const { return static_cast<int>(Received().size()); }
  int Closed() const { return closed_; }  // connections the server has finished with
  std::vector<std::string> Received() const {
    std::lock_guard l(mu_);
    return received_;
  }

 private:
  void Serve() {
    for (size_t i = 0; !stopping_; ++i) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      current_ = fd;
      ++accepted_;
      // Checked after current_ is set: a destructor that found no connection
      // to shut down has set stopping_ already.
      if (!stopping_ && i < conns_.size()) Run(fd, conns_[i]);
      current_ = -1;
      ::close(fd);
      ++closed_;
    }
  }

  void Run(int fd, const Conn& conn) {
    if (!conn.handshake) {
      if (conn.steps.empty()) ReadToEnd(fd);
      for (const Step& s : conn.steps) {
        if (!DoPlain(fd, s)) break;
      }
      return;
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    SSL_set_min_proto_version(ssl, conn.version);
    SSL_set_max_proto_version(ssl, conn.version);
    if (!conn.cert.empty()) {
      SSL_use_certificate_chain_file(ssl, conn.cert.c_str());
      SSL_use_PrivateKey_file(ssl, conn.key.c_str(), SSL_FILETYPE_PEM);
    }
    if (SSL_accept(ssl) == 1) {
      for (const Step& s : conn.steps) {
        if (!Do(ssl, s)) break;
      }
    }
    SSL_free(ssl);
  }

  bool Do(SSL* ssl, const Step& s) {
    switch (s.kind) {
      case Step::kRead:
        return ReadRequest(ssl);
      case Step::kSend:
        return SSL_write(ssl, s.bytes.data(), static_cast<int>(s.bytes.size())) > 0;
      case Step::kSendCut: {
        // The record is written into memory, and half of it to the socket.
        BIO* socket = SSL_get_rbio(ssl);
        BIO* mem = BIO_new(BIO_s_mem());
        SSL_set0_wbio(ssl, mem);
        if (SSL_write(ssl, s.bytes.data(), static_cast<int>(s.bytes.size())) > 0) {
          char* record = nullptr;
          const long len = BIO_get_mem_data(mem, &record);
          (void)::send(SSL_get_fd(ssl), record, static_cast<size_t>(len / 2), MSG_NOSIGNAL);
        }
        BIO_up_ref(socket);
        SSL_set0_wbio(ssl, socket);
        return false;
      }
      case Step::kClose:
        SSL_shutdown(ssl);
        return false;
      case Step::kDrop:
        return false;
      case Step::kHold: {
        char c;
        while (!stopping_ && SSL_read(ssl, &c, 1) > 0) {
        }
        return false;
      }
      case Step::kCloseOnArrival:
      case Step::kDropOnArrival: {
        const int fd = SSL_get_fd(ssl);
        pollfd p{fd, POLLIN, 0};
        while (!stopping_ && ::poll(&p, 1, -1) < 0) {
        }
        if (s.kind == Step::kCloseOnArrival) SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_WR);
        return false;
      }
    }
    return false;
  }

  void ReadToEnd(int fd) const {
    char c;
    while (!stopping_ && ::recv(fd, &c, 1, 0) > 0) {
    }
  }

  bool DoPlain(int fd, const Step& s) const {
    switch (s.kind) {
      case Step::kRead: {
        char buf[4096];
        return ::recv(fd, buf, sizeof buf, 0) > 0;
      }
      case Step::kSend:
        return ::send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.bytes.size());
      case Step::kHold:
        ReadToEnd(fd);
        return false;
      case Step::kSendCut:
      case Step::kClose:
      case Step::kDrop:
      case Step::kCloseOnArrival:
      case Step::kDropOnArrival:
        return false;
    }
    return false;
  }

  // One request: the head up to its blank line, then Content-Length bytes.
  bool ReadRequest(SSL* ssl) {
    std::string text;
    char c;
    while (text.find("\r\n\r\n") == std::string::npos) {
      if (SSL_read(ssl, &c, 1) <= 0) return false;
      text += c;
    }
    size_t length = 0;
    if (const size_t at = text.find("Content-Length: "); at != std::string::npos) {
      length = std::stoul(text.substr(at + 16));
    }
    std::string body(length, '\0');
    for (size_t got = 0; got < length;) {
      const int n = SSL_read(ssl, body.data() + got, static_cast<int>(length - got));
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    std::lock_guard l(mu_);
    received_.push_back(text + body);
    return true;
  }

  std::vector<Conn> conns_;
  std::string bind_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> current_{-1};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  mutable std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// A TCP relay on the IPv4 loopback in front of a server's port, as a long
// path is: every byte, and the end of each direction, is passed on `delay`
// after it arrived, so that a round trip through it takes at least twice
// `delay`.
//
//   ScriptedServer srv(...);
//   DelayRelay relay(srv.port(), std::chrono::milliseconds(50));
//   api::Transport t({.origin = relay.Origin(), ...});
class DelayRelay {
 public:
  DelayRelay(int upstream_port, std::chrono::milliseconds delay) : upstream_(upstream_port), delay_(delay) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { Accept(); });
  }
  ~DelayRelay() {
    ::shutdown(listen_, SHUT_RDWR);
    accept_.join();
    {
      std::lock_guard l(mu_);
      for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& p : pumps_) p.join();
    for (const int fd : fds_) ::close(fd);
    ::close(listen_);
  }
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  using Steady = std::chrono::steady_clock;

  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void Accept() {
    for (;;) {
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in a = Loopback(upstream_);
      if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::lock_guard l(mu_);
      fds_.insert(fds_.end(), {client, server});
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
      pumps_.emplace_back([this, client, server] { Pump(server, client); });
    }
  }

  // One direction: reads as bytes come and writes each piece once its time
  // is due, so that pieces in a row keep their spacing.
  void Pump(int from, int to) const {
    std::deque<std::pair<Steady::time_point, std::string>> due;
    std::optional<Steady::time_point> end;  // when the end of the stream is due
    for (;;) {
      const auto now = Steady::now();
      while (!due.empty() && due.front().first <= now) {
        const std::string& bytes = due.front().second;
        for (size_t sent = 0; sent < bytes.size();) {
          const ssize_t n = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        due.pop_front();
      }
      if (end && due.empty() && *end <= now) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      const auto next = !due.empty() ? due.front().first : end.value_or(Steady::time_point::max());
      int timeout = -1;
      if (next != Steady::time_point::max()) {
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
      }
      if (end) {
        (void)::poll(nullptr, 0, timeout);
        continue;
      }
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, timeout) <= 0) continue;
      char buf[16384];
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n > 0) {
        due.emplace_back(Steady::now() + delay_, std::string(buf, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        end = Steady::now() + delay_;
      }
    }
  }

  int upstream_;
  std::chrono::milliseconds delay_;
  int listen_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
  std::thread accept_;
};

}  // namespace veltra::api::testutil
