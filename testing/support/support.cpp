/*
 * Checks the test environment, waits with time limits, removes accounts, makes temporary folders,
 * moves file and descriptor contents, and runs code in shells and forked children. Commands go
 * through core::Run, whose result is tested first for having run at all and then for its exit.
 * Forked checks report back either by exit status or by text over a pipe, and the variant that
 * changes user builds on the pipe one. Folder access for other users is judged in one place, which
 * both the copying and the mount-script helpers consult.
 */
#include "testing/support/support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/process.h"
#include "testing/support/leftovers.h"

namespace veltra::testing {

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

bool IsRoot() { return geteuid() == 0; }

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    // When no colon is left, substr takes the whole rest, so the last entry is tried before the
    // loop ends. Empty entries are skipped: "/bin::/usr/bin" tries /bin, then /usr/bin.
    std::filesystem::path dir(std::string(rest.substr(0, colon)));
    if (!dir.empty() && access((dir / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The sleep may run past the deadline, so the condition gets one more look; a zero timeout still
  // checks once.
  return done();
}

bool RemoveUser(const std::string& name, std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  bool killed = false;
  for (;;) {
    if (::getpwnam(name.c_str()) == nullptr) return true;
    // Taken before the commands below, so a round that begins in time is followed by another, and
    // the last round still tries userdel before giving up. With 60 s, the kill goes out once, in
    // the first round at 30 s or later.
    const auto spent = std::chrono::steady_clock::now() - start;
    if (!killed && spent >= timeout / 2) {
      (void)core::Run({"pkill", "-KILL", "-u", name});
      killed = true;
    }
    // userdel refuses an account that still runs something, and fails
    // while another useradd or userdel holds the lock.
    auto running = core::Run({"pgrep", "-u", name});
    // pgrep succeeds when it finds a process, so userdel is held back only then; if pgrep itself
    // cannot run, userdel is tried anyway.
    if (!(running && running->Ok())) (void)core::Run({"userdel", name});
    if (::getpwnam(name.c_str()) == nullptr) return true;
    if (spent >= timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the command name, which may itself hold ") ".
  const auto close = line.rfind(')');
  // In "42 (sh) Z 1" the last ")" is at 6 and the state at 8, past one blank.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::filesystem::path VectorFile(std::string_view name) { return std::filesystem::path(VELTRA_VECTORS_DIR) / name; }

TempDir::TempDir() {
  static std::once_flag swept;
  // The sweep runs once per process, before its first folder is made; later folders skip it.
  std::call_once(swept, RemoveLeftoverFolders);
  std::string tmpl =
      (std::filesystem::temp_directory_path() / ("veltra-test-" + Owner::Self().Stamp() + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name. The folder starts with
  // mode 0700, closed to other users.
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The first folder from the top down to `dir` that others may not pass
// through; empty when there is none.
std::filesystem::path FirstClosedFolder(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::path walked = dir.root_path();
  for (const fs::path& part : dir.relative_path()) {
    walked /= part;
    std::error_code ec;
    const auto st = fs::status(walked, ec);
    // A folder that cannot be examined counts as closed. For /root/src with /root at 0700, the
    // walk stops at once and returns /root.
    if (ec || (st.permissions() & fs::perms::others_exec) == fs::perms::none) return walked;
  }
  return {};
}

}  // namespace

std::filesystem::path CopyForOthers(const std::filesystem::path& file, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolving symbolic links first makes the walk test the real folders on the way.
  const fs::path at = fs::canonical(dir, ec);
  if (ec || !FirstClosedFolder(at).empty()) return {};
  const fs::path copy = at / file.filename();
  if (!fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec)) return {};
  // Set outright, since the source file's own mode may be narrower.
  fs::permissions(copy, fs::perms(0755), ec);
  if (ec) return {};
  return copy;
}

std::string ShowToOthersScript(const std::filesystem::path& file, const std::filesystem::path& side) {
  namespace fs = std::filesystem;
  const fs::path dir = file.parent_path();
  const fs::path closed = FirstClosedFolder(dir);
  if (closed.empty()) return "";
  // Quotes a path for the shell: it's becomes 'it'\''s', closing the quotes around an escaped one.
  const auto q = [](const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  // The order matters: the folder is bound to `side` while its path still leads to it, then the
  // tmpfs hides the closed folder, and the path is made anew inside it to take the bind back. For
  // /root/src/ca.pem, /root is covered and /root/src reappears. The final "; " lets the caller
  // append a command.
  return "mkdir -p " + q(side) + " && mount --bind " + q(dir) + " " + q(side) +
         " && mount -t tmpfs -o mode=0755 tmpfs " + q(closed) + " && mkdir -p " + q(dir) + " && mount --bind " +
         q(side) + " " + q(dir) + "; ";
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadAllFd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

bool WriteAllFd(int fd, std::string_view data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string Sh(const std::string& command) {
  auto r = core::Run({"sh", "-c", command});
  if (!r) return "run: " + r.error().Message();
  return r->out + r->err;
}

int InChild(const std::function<int()>& fn) {
  pid_t pid = fork();
  // _exit keeps the child from returning into the test and from running exit handlers or flushing
  // stdio buffers inherited from the parent.
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string InChild(const std::function<std::string()>& fn) {
  // Close-on-exec: a program the child leaves running must not hold the
  // pipe open and keep the verdict from ending.
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    const std::string verdict = fn();
    (void)WriteAllFd(p[1], verdict.empty() ? "ok" : verdict);
    _exit(0);
  }
  // While the parent held its own write end, the read below would never reach the end of input.
  close(p[1]);
  // Read before waiting: a verdict larger than the pipe holds would otherwise block the child
  // while the parent waits for it.
  const std::string verdict = ReadAllFd(p[0]);
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A pass is sent as "ok", so no text at all means the child ended before it could report.
  if (verdict.empty()) return "child ended without a verdict (status " + std::to_string(status) + ")";
  return verdict == "ok" ? "" : verdict;
}

std::string InChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn) {
  return InChild([&]() -> std::string {
    // The user changes last, because dropping groups and setting the group need the privileges it
    // gives up. Setting real, effective and saved ids leaves none to switch back to.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
      return "could not change user";
    }
    return fn();
  });
}

}  // namespace veltra::testing
