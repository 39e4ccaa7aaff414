// The system's trusted roots as distributions lay them out, for a transport
// built without a CA file. Each case runs its request in a fresh process
// (this program again, so nothing of an earlier load counts) inside a mount
// namespace of its own, in which OpenSSL's folder, the one that holds its
// default file and default folder, is a staged one bound over it; the two
// are not bound one by one, as on Debian both are links into /etc/ssl/certs
// and the file lies inside the folder. SSL_CERT_FILE and SSL_CERT_DIR are
// set or unset as the case says. The host's files stay as they are.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "api/client.h"
#include "api/tls_server_testing.h"
#include "testing/support/support.h"

extern char** environ;

namespace veltra::api {
namespace {

namespace fs = std::filesystem;
using testutil::Conn;
using testutil::Read;
using testutil::ScriptedServer;
using testutil::Send;

constexpr const char* kOriginVar = "VELTRA_ROOTS_ORIGIN";
constexpr const char* kVerdictVar = "VELTRA_ROOTS_VERDICT";

// What the staged OpenSSL folder holds.
enum class Area {
  kEmpty,
  kRpm,     // the default file and a bundle in the default folder, no hash links
  kHashed,  // only the test CA's hash link in the default folder
  kBoth,    // the default file and the hash link
};

struct RootsCase {
  const char* name;
  Area area;
  const char* cert_file;  // SSL_CERT_FILE: a file of the staged elsewhere folder; null: unset
  const char* cert_dir;   // SSL_CERT_DIR: the same for a folder, or folders separated by colons
  bool pinned_key;        // the server's key is pinned
  std::string want;       // "ok", or the transport's error
};

// The files a case may name, in the staged elsewhere folder: a bundle of
// the host's roots and the test CA, a link to it, the host's roots alone, a
// hashed folder with the test CA, an empty folder, a FIFO, a hashed folder
// whose link for the test CA is a FIFO, and a bundle past the largest one
// read, the test CA at its end.
struct Stage {
  testing::TempDir dir;
  std::string bundle;  // the host's roots, then the test CA
  std::string host_roots;
  std::string hash_name;  // "<subject hash>.0" of the test CA
  fs::path area_dir;      // OpenSSL's folder, whose default file and folder we stage
  std::string file_name;  // the default file's name in it
  std::string dir_name;   // the default folder's name in it

  std::string Build() {
    const fs::path file = X509_get_default_cert_file();
    const fs::path folder = X509_get_default_cert_dir();
    area_dir = X509_get_default_cert_area();
    if (file.parent_path() != area_dir || folder.parent_path() != area_dir) {
      return "the default file and folder are not both in " + area_dir.string();
    }
    file_name = file.filename();
    dir_name = folder.filename();
    host_roots = testing::ReadFile(file);
    const std::string ca = testing::ReadFile(testing::pki::kCaFile);
    bundle = host_roots + ca;
    FILE* f = std::fopen(std::string(testing::pki::kCaFile).c_str(), "r");
    X509* cert = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr) std::fclose(f);
    if (cert == nullptr) return "cannot read the test CA";
    hash_name = fmt::format("{:08x}.0", X509_subject_name_hash(cert));
    X509_free(cert);

    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere / "hashed");
    fs::create_directories(elsewhere / "empty");
    testing::WriteFile(elsewhere / "bundle.pem", bundle);
    fs::create_symlink(elsewhere / "bundle.pem", elsewhere / "link.pem");
    testing::WriteFile(elsewhere / "host.pem", host_roots);
    testing::WriteFile(elsewhere / "hashed" / hash_name, ca);
    if (::mkfifo((elsewhere / "fifo").c_str(), 0600) != 0) return "cannot make the FIFO";
    fs::create_directories(elsewhere / "fifo-hashed");
    if (::mkfifo((elsewhere / "fifo-hashed" / hash_name).c_str(), 0600) != 0) return "cannot make the FIFO";
    // Lines outside any PEM block, which a PEM reader skips, then the CA.
    const std::string line = fmt::format("{}\n", std::string(63, '#'));
    std::string oversized;
    oversized.reserve((size_t{16} << 20) + line.size() + ca.size());
    while (oversized.size() <= (size_t{16} << 20)) oversized += line;
    testing::WriteFile(elsewhere / "oversized.pem", oversized + ca);
    return "";
  }

  // A fresh staged OpenSSL folder for case `i`.
  fs::path StagedArea(size_t i, Area area) const {
    const fs::path a = dir.path() / fmt::format("area{}", i);
    fs::create_directories(a / dir_name);
    if (area == Area::kRpm || area == Area::kBoth) testing::WriteFile(a / file_name, bundle);
    if (area == Area::kRpm) testing::WriteFile(a / dir_name / "ca-bundle.crt", bundle);
    if (area == Area::kHashed || area == Area::kBoth) {
      testing::WriteFile(a / dir_name / hash_name, testing::ReadFile(testing::pki::kCaFile));
    }
    return a;
  }
};

// The environment of the child: this one without OpenSSL's two variables,
// then the case's.
std::vector<std::string> ChildEnv(const Stage& s, const RootsCase& c, const std::string& origin,
                                  const fs::path& verdict) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("SSL_CERT_FILE=") && !v.starts_with("SSL_CERT_DIR=")) env.emplace_back(v);
  }
  const fs::path elsewhere = s.dir.path() / "elsewhere";
  if (c.cert_file != nullptr) env.push_back("SSL_CERT_FILE=" + (elsewhere / c.cert_file).string());
  if (c.cert_dir != nullptr) {
    std::string dirs;
    for (std::string_view rest = c.cert_dir; !rest.empty();) {
      const size_t colon = rest.find(':');
      dirs += (dirs.empty() ? "" : ":") + (elsewhere / rest.substr(0, colon)).string();
      rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    env.push_back("SSL_CERT_DIR=" + dirs);
  }
  env.push_back(fmt::format("{}={}", kOriginVar, origin));
  env.push_back(fmt::format("{}={}", kVerdictVar, verdict.string()));
  return env;
}

// Runs the child case in a mount namespace where `area` stands in for
// OpenSSL's folder; its verdict, or what kept it from giving one.
std::string RunChild(const Stage& s, const fs::path& area, std::vector<std::string> env, const fs::path& verdict) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string area_text = area.string();
  const std::string target = s.area_dir.string();
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(11);
    if (::mount(area_text.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(12);
    char arg0[] = "api_root_test";
    char arg1[] = "--gtest_filter=SystemRootsChild.Request";
    char* argv[] = {arg0, arg1, nullptr};
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  // A child that hangs is the fault some cases look for: it is given a
  // generous while, then ended.
  if (!testing::WaitUntil([&] { return testing::ProcessGone(pid); })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return "the child's request did not end";
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return "waitpid failed";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fmt::format("child ended with status {:#x}", status);
  return testing::ReadFile(verdict);
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
const std::string kNoIssuer = "tls handshake: certificate verify failed: unable to get local issuer certificate";

TEST(SystemRoots, WhereverTheDistributionKeepsThem) {
  VELTRA_REQUIRE_ROOT();
  Stage s;
  const std::string why = s.Build();
  ASSERT_EQ(why, "");
  const RootsCase cases[] = {
      {"the rpm family: a bundle at the default file, bundles without hash links in the default folder", Area::kRpm,
       nullptr, nullptr, true, "ok"},
      {"a hashed folder alone at the default folder", Area::kHashed, nullptr, nullptr, true, "ok"},
      {"SSL_CERT_FILE names a bundle elsewhere", Area::kEmpty, "bundle.pem", nullptr, true, "ok"},
      {"SSL_CERT_FILE names a link to a bundle", Area::kEmpty, "link.pem", nullptr, true, "ok"},
      {"SSL_CERT_DIR names a hashed folder elsewhere", Area::kEmpty, nullptr, "hashed", true, "ok"},
      {"SSL_CERT_DIR lists an empty folder, then a hashed one", Area::kEmpty, nullptr, "empty:hashed", true, "ok"},
      {"an empty store", Area::kEmpty, nullptr, nullptr, true, kNoIssuer},
      // What is no regular file of at most 16 MiB is skipped, as a missing
      // file is.
      {"SSL_CERT_FILE names a missing file", Area::kEmpty, "missing.pem", nullptr, true, kNoIssuer},
      {"SSL_CERT_FILE names a FIFO", Area::kEmpty, "fifo", nullptr, true, kNoIssuer},
      {"SSL_CERT_FILE names a folder", Area::kEmpty, "hashed", nullptr, true, kNoIssuer},
      {"SSL_CERT_FILE names a bundle past 16 MiB", Area::kEmpty, "oversized.pem", nullptr, true, kNoIssuer},
      {"SSL_CERT_DIR names a folder whose hash link is a FIFO", Area::kEmpty, nullptr, "fifo-hashed", true, kNoIssuer},
      {"the variables stand in for the default file and folder, they add nothing", Area::kBoth, "host.pem", "empty",
       true, kNoIssuer},
      {"roots from SSL_CERT_FILE: the pins still bind the API host", Area::kEmpty, "bundle.pem", nullptr, false,
       "certificate pin verification failed: no matching pin for 127.0.0.1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RootsCase& c = cases[i];
    Conn conn{.steps = {Read(), Send(kOk)}};
    if (!c.pinned_key) {
      conn.cert = std::string(testing::pki::kUnpinnedCert);
      conn.key = std::string(testing::pki::kUnpinnedKey);
    }
    ScriptedServer srv({conn});
    const fs::path verdict = s.dir.path() / fmt::format("verdict{}", i);
    EXPECT_EQ(RunChild(s, s.StagedArea(i, c.area), ChildEnv(s, c, srv.Origin(), verdict), verdict), c.want) << c.name;
  }
}

// The request of one case, run only as the child of the test above: the
// system's roots (no CA file), the test pins on the origin's host.
TEST(SystemRootsChild, Request) {
  const char* origin = std::getenv(kOriginVar);
  const char* verdict = std::getenv(kVerdictVar);
  if (origin == nullptr || verdict == nullptr) GTEST_SKIP() << "runs only as the child of SystemRoots.*";
  Transport t({.origin = origin, .pins = SplitPins(testing::pki::kPins)});
  auto r = t.Send({.method = "GET", .path = "/api/v1/version", .deadline = Clock::now() + std::chrono::seconds(30)});
  testing::WriteFile(verdict, !r ? r.error().Message() : r->status == 200 ? "ok" : fmt::format("status {}", r->status));
}

}  // namespace
}  // namespace veltra::api
