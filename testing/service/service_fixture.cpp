/*
 * Runs the account API as a child process and talks to it over two channels. The child's first
 * stdout line, in JSON, gives the port and the canary key; everything later is HTTP over a Unix
 * socket in a private temporary directory. The constructor checks the prerequisites, makes the
 * directory, forks and waits for that line, and a failure leaves its reason in error_ and pid_ at
 * -1, which is what ok() tests. Script, Requests, Stats and the other calls all go through
 * Control. Stop undoes as much as was set up.
 */
#include "testing/service/service_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace veltra::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Node starts, derives the canary key and binds in well under a second; the
// margin is for a machine busy with a parallel test run.
constexpr auto kReadyTimeout = std::chrono::seconds(30);
// How long the service has to clean up after SIGTERM before Stop kills it.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Prefers the configured binary if it is executable. Otherwise the bare name is returned for
// execvp to look up on PATH, and an empty result means there is no node.
std::string NodePath() {
  if (access(std::string(pki::kNode).c_str(), X_OK) == 0) return std::string(pki::kNode);
  return HaveTool("node") ? "node" : "";
}

// Collects 6 bits per character and emits a byte once 8 are there. For "TQ==", T is 19 and Q is
// 16, so acc is 19 * 64 + 16 = 1232 with 12 bits; shifted right by 4 that is 77, "M". The 4 bits
// left over are dropped at the padding.
std::string DecodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) break;  // padding ends the data
    // Old bits run off the top of acc without harm, since at most the lowest 12 are still in use.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// curl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Null means that no flag is needed. Without a default label, compilers that check enum switches
// can report a mode added later.
const char* ModeFlag(TlsMode mode) {
  switch (mode) {
    case TlsMode::kTls12Only:
      return "--tls12-only";
    case TlsMode::kUnpinned:
      return "--unpinned";
    case TlsMode::kExtraCert:
      return "--extra-cert";
    case TlsMode::kNormal:
      break;
  }
  return nullptr;
}

}  // namespace

// Matches the stored name exactly, so "Content-Type" finds nothing where "content-type" does. A
// missing header and an empty one look the same.
std::string RecordedRequest::Header(std::string_view lower_case_name) const {
  auto it = headers.find(std::string(lower_case_name));
  return it == headers.end() ? std::string() : it->second;
}

// One package directory serves as the sign that the packages were installed; another one missing
// would not be noticed here.
std::string TestService::Unavailable() {
  if (NodePath().empty()) return "needs node on PATH for the local test service";
  std::filesystem::path modules = std::filesystem::path(pki::kServiceDir) / "node_modules" / "@noble" / "post-quantum";
  if (!std::filesystem::exists(modules)) {
    return "needs the test service's packages: run npm ci in " + std::string(pki::kServiceDir);
  }
  return "";
}

TestService::TestService(ServiceOptions options) : bind_host_(options.host) {
  // Runs ahead of the early returns, once per process, because curl's global setup has to precede
  // its other use.
  static std::once_flag curl_once;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (std::string why = Unavailable(); !why.empty()) {
    error_ = why;
    return;
  }
  char tmpl[] = "/tmp/veltra-service-XXXXXX";
  // mkdtemp writes the final name into tmpl, which is why that is an array and not a literal. dir_
  // is set only on success, so Stop never removes a directory that was not made here. The short
  // path also keeps the socket name below the limit of about 108 bytes for Unix socket paths.
  if (mkdtemp(tmpl) == nullptr) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  socket_ = dir_ / "control.sock";

  // With a prefix, pid_ is the process of the prefix program. That fits one that replaces itself
  // with the command, as ip netns exec does.
  std::vector<std::string> argv = options.prefix;
  argv.push_back(NodePath());
  argv.push_back((std::filesystem::path(pki::kServiceDir) / "server.mjs").string());
  argv.push_back("--pki");
  argv.push_back(std::string(pki::kDir));
  argv.insert(argv.end(),
              {"--host", options.host, "--port", std::to_string(options.port), "--control-socket", socket_.string()});
  if (const char* flag = ModeFlag(options.mode)) argv.push_back(flag);
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());

  int out[2];
  // Close-on-exec drops both pipe ends in the child. Only the copy that dup2 puts on stdout
  // remains, as dup2 does not carry the flag over.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  // Points into argv's strings, so argv must stay unchanged until the exec. Building it before the
  // fork spares the child any allocation, which could deadlock if another thread held the
  // allocator's lock.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return;
  }
  if (pid == 0) {
    // The service ends with the test process, even when the test crashes;
    // SIGTERM lets it remove its socket and WireGuard peers on the way out.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid reveals that.
    if (getppid() != parent) _exit(127);
    // In a group of its own the service does not get signals meant for the test's group, such as
    // Ctrl-C in a terminal.
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    // Nothing of the test's (a lock, a socket) may live on in the service.
    close_range(3, ~0U, 0);
    // Returns only on failure. The parent then sees end of file on the pipe and reports status
    // 127.
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  // While the parent held this end open, read could never report end of file after the child's
  // exit.
  close(out[1]);
  pid_ = pid;
  stdout_fd_ = out[0];

  // The first stdout line says where the service listens.
  std::string line;
  // One deadline for the whole wait: each poll gets only the time that is left, so output in small
  // pieces does not extend it.
  const auto deadline = Clock::now() + kReadyTimeout;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      error_ = "test service not ready in time";
      break;
    }
    pollfd p{stdout_fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      // The child is reaped and its pid may be reused, so Stop must not signal it. In the message
      // a death by signal counts as 128 plus its number, for example 137 for SIGKILL.
      pid_ = -1;
      error_ = "test service exited before it was ready (status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
               "; its stderr has the reason)";
      break;
    }
    line.append(buf, static_cast<size_t>(n));
  }
  if (error_.empty()) {
    auto ready = nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (ready.is_discarded() || !ready.value("ready", false) || !ready["port"].is_number_integer()) {
      error_ = "test service said something unexpected: " + line;
    } else {
      // Taken from the service and not from the options, where port 0 asks for any free one.
      port_ = ready["port"].get<int>();
      canary_key_ = ready.value("canary_public_key", "");
    }
  }
  // After a timeout or an odd first line the child may still be running. Stopping it is what makes
  // ok() false.
  if (!error_.empty()) {
    std::string why = error_;
    Stop();
    error_ = why;
  }
}

TestService::~TestService() { Stop(); }

// Each part is guarded by its own marker, which is reset afterwards, so a second call, such as the
// destructor's, does nothing.
void TestService::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopGrace;
    bool reaped = false;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      // SIGKILL cannot be caught, so the wait that follows may block.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string TestService::Origin() const { return "https://" + std::string(pki::kHost) + ":" + std::to_string(port_); }

std::string TestService::AddressOrigin() const {
  const bool v6 = bind_host_.find(':') != std::string::npos;
  return "https://" + (v6 ? "[" + bind_host_ + "]" : bind_host_) + ":" + std::to_string(port_);
}

std::string TestService::ResolveEntry() const {
  const bool v6 = bind_host_.find(':') != std::string::npos;
  return std::string(pki::kHost) + ":" + std::to_string(port_) + ":" + (v6 ? "[" + bind_host_ + "]" : bind_host_);
}

// Only a 200 counts as success, and answer is written only then. error_ is not cleared by a later
// success, so read it only after a call has failed.
bool TestService::Control(const char* method, std::string_view path, std::string_view body, std::string* answer) {
  if (!ok()) {
    if (error_.empty()) error_ = "test service is not running";
    return false;
  }
  CURL* c = curl_easy_init();
  if (c == nullptr) {
    error_ = "curl_easy_init failed";
    return false;
  }
  // The host part is only a label, since the connection goes to the Unix socket.
  std::string url = "http://control" + std::string(path);
  std::string reply;
  // curl keeps just the pointer to the POST data, so this copy has to live until the transfer is
  // over.
  std::string payload(body);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_UNIX_SOCKET_PATH, socket_.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Keeps curl from using signals for timeouts, which matters in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 120000L);  // generous: the machine may be busy
  // Makes curl ignore proxy settings from the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (std::string_view(method) != "GET") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
    // With an explicit size curl does not measure the data by its terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) {
    error_ = std::string("control ") + method + " " + std::string(path) + ": " + curl_easy_strerror(rc);
    return false;
  }
  if (status != 200) {
    error_ = std::string("control ") + method + " " + std::string(path) + ": " + reply;
    return false;
  }
  if (answer != nullptr) *answer = std::move(reply);
  return true;
}

// The remaining fields keep their defaults, so the script answers one request and is then used up.
bool TestService::Script(std::string_view method, std::string_view path, int status, std::string_view body,
                         int delay_ms) {
  ScriptedAnswer a;
  a.method = method;
  a.path = path;
  a.status = status;
  a.body = body;
  a.delay_ms = delay_ms;
  return Script(a);
}

bool TestService::Script(const ScriptedAnswer& a) {
  nlohmann::json spec = {{"method", a.method},     {"path", a.path},       {"status", a.status},
                         {"delay_ms", a.delay_ms}, {"count", a.count},     {"close", a.close},
                         {"gzip", a.gzip},         {"headers", a.headers}, {"hold", a.hold}};
  // Base64 carries any bytes, valid UTF-8 or not.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(a.body.data());
  // Adding to i, not subtracting from size(), avoids wrap-around for bodies shorter than 2 bytes.
  for (; i + 2 < a.body.size(); i += 3) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) enc.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One or two bytes are left over. For "M" (77) the top six bits are 19, "T", and the next six
  // 16, "Q", which gives "TQ==".
  if (size_t rest = a.body.size() - i; rest > 0) {
    unsigned v = b[i] << 16;
    if (rest == 2) v |= b[i + 1] << 8;
    enc.push_back(kAlphabet[(v >> 18) & 63]);
    enc.push_back(kAlphabet[(v >> 12) & 63]);
    enc.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    enc.push_back('=');
  }
  spec["body_b64"] = enc;
  return Control("POST", "/script", spec.dump(), nullptr);
}

bool TestService::Reset() { return Control("POST", "/reset", "", nullptr); }

bool TestService::SetCanary(std::string_view json_object) { return Control("POST", "/canary", json_object, nullptr); }
bool TestService::ReleaseCanary() { return Control("POST", "/canary/release", "{}", nullptr); }
bool TestService::ReleaseHeld() { return Control("POST", "/release", "{}", nullptr); }

// An empty list can mean no requests or a failed call; in the second case error() has the reason.
std::vector<RecordedRequest> TestService::Requests() {
  std::vector<RecordedRequest> out;
  std::string answer;
  if (!Control("GET", "/requests", "", &answer)) return out;
  auto doc = nlohmann::json::parse(answer, nullptr, false);
  if (doc.is_discarded() || !doc["requests"].is_array()) {
    error_ = "control GET /requests: not the expected JSON";
    return out;
  }
  for (const auto& r : doc["requests"]) {
    RecordedRequest rec;
    rec.seq = r.value("seq", 0);
    rec.method = r.value("method", "");
    rec.path = r.value("path", "");
    rec.query = r.value("query", "");
    rec.body = DecodeBase64(r.value("body_b64", ""));
    rec.connection = r.value("connection", 0);
    rec.peer = r.value("peer", "");
    rec.tls_version = r.value("tls_version", "");
    // Read as int64_t because Unix milliseconds do not fit in an int, the type that value() with a
    // default of 0 would return.
    if (r.contains("time_ms") && r["time_ms"].is_number_integer()) rec.time_ms = r["time_ms"].get<int64_t>();
    if (r.contains("headers") && r["headers"].is_object()) {
      for (const auto& [name, value] : r["headers"].items()) {
        // A value that is not a string, such as a list, is kept as its JSON text.
        rec.headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
      }
    }
    out.push_back(std::move(rec));
  }
  return out;
}

// Compares the whole path, which holds no query string, and keeps the order of arrival.
std::vector<RecordedRequest> TestService::RequestsTo(std::string_view path) {
  std::vector<RecordedRequest> all = Requests();
  std::erase_if(all, [&](const RecordedRequest& r) { return r.path != path; });
  return all;
}

// All counts are zero when the call fails, so a caller polling for a count simply sees it as not
// reached yet.
ServiceStats TestService::Stats() {
  ServiceStats s;
  std::string answer;
  if (!Control("GET", "/stats", "", &answer)) return s;
  auto doc = nlohmann::json::parse(answer, nullptr, false);
  if (doc.is_discarded()) return s;
  s.connections = doc.value("connections", 0);
  s.handshakes = doc.value("handshakes", 0);
  s.resumed = doc.value("resumed", 0);
  s.failed_handshakes = doc.value("failed_handshakes", 0);
  s.requests = doc.value("requests", 0);
  return s;
}

// Control leaves answer alone on failure, so the result is then empty.
std::string TestService::StateJson() {
  std::string answer;
  Control("GET", "/state", "", &answer);
  return answer;
}

}  // namespace veltra::testing
