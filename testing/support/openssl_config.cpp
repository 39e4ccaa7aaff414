/*
 * Runs a program in a child process and tells which of three files were opened, through inotify
 * watches set before the fork. The child binds one of the files over the system's configuration
 * path in its own mount namespace, then executes the program. The parent waits for it to end and
 * only then drains the queued events into the result.
 */
#include "testing/support/openssl_config.h"

#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <openssl/crypto.h>

#include "testing/support/support.h"

namespace veltra::testing {
namespace {

// Both configuration files get this same text, so the run meets the same settings whichever one it
// reads.
constexpr std::string_view kConfig =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "providers = provider_sect\n"
    "[provider_sect]\n"
    "default = default_sect\n"
    "legacy = legacy_sect\n"
    "[default_sect]\n"
    "activate = 1\n"
    "[legacy_sect]\n"
    "activate = 1\n";

}  // namespace

OpenSSLConfigReads WatchOpenSSLConfigReads(const std::vector<std::string>& argv, std::vector<std::string> env,
                                           const std::function<void()>& in_child) {
  namespace fs = std::filesystem;
  OpenSSLConfigReads out;
  TempDir dir;
  const fs::path system = dir.path() / "system.cnf";
  const fs::path named = dir.path() / "named.cnf";
  const fs::path module = dir.path() / "modules" / "legacy.so";
  fs::create_directories(module.parent_path());
  WriteFile(system, kConfig);
  WriteFile(named, kConfig);
  // The content need not load: opening the file is what gets recorded.
  WriteFile(module, "not a module\n");
  const std::string target = std::string(OPENSSL_info(OPENSSL_INFO_CONFIG_DIR)) + "/openssl.cnf";

  // Non-blocking, so that the draining loop ends on an empty queue instead of waiting for more.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watches come after the files are written, so those writes are not counted. A watch follows
  // the inode, so opening the file through the bind mount is seen too.
  const int w_system = inotify_add_watch(watch, system.c_str(), IN_OPEN);
  const int w_named = inotify_add_watch(watch, named.c_str(), IN_OPEN);
  const int w_module = inotify_add_watch(watch, module.c_str(), IN_OPEN);
  if (watch < 0 || w_system < 0 || w_named < 0 || w_module < 0) {
    out.error = std::string("inotify: ") + std::strerror(errno);
    if (watch >= 0) close(watch);
    return out;
  }

  env.push_back("OPENSSL_CONF=" + named.string());
  env.push_back("OPENSSL_MODULES=" + module.parent_path().string());
  std::vector<std::string> args = argv;
  // The pointers are taken after the last push to `env`, since growing the vector could move the
  // strings.
  std::vector<char*> a, e;
  for (auto& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(120);
    // Without private propagation the bind mount below could spread to the namespace the child
    // came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
    if (mount(system.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(122);
    if (in_child) in_child();
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    out.error = "fork or wait failed";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) >= 120 && WEXITSTATUS(status) <= 122) {
    out.error = "cannot put the stand-in in place of " + target;
  } else if (WIFEXITED(status)) {
    out.status = WEXITSTATUS(status);
  }
  // The events were queued as the files were opened, before the child
  // ended.
  alignas(inotify_event) char buf[4096];
  ssize_t n;
  while ((n = read(watch, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      out.system |= ev->wd == w_system;
      out.named |= ev->wd == w_named;
      out.named_module |= ev->wd == w_module;
      // Events vary in size: a fixed header, then `len` bytes of name.
      p += sizeof(inotify_event) + ev->len;
    }
  }
  close(watch);
  return out;
}

}  // namespace veltra::testing
