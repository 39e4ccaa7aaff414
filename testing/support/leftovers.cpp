/*
 * Matches folders and accounts to the process that made them and removes those whose maker is
 * gone. The maker is written as a stamp of pid and start time, which is parsed back from the
 * folder name or account comment and compared with what /proc says of that pid now. Both sweeps
 * skip an entry without a valid stamp or with a living maker. Accounts must also pass a check of
 * uid and home, and are deleted only once the walk of the account database is closed.
 */
#include "testing/support/leftovers.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/support/support.h"

namespace veltra::testing {

namespace {

constexpr std::string_view kFolderPrefix = "veltra-test-";
constexpr std::string_view kCommentPrefix = "veltra-test ";

// The pid (field 1) and start time (field 22) of a /proc/<x>/stat line.
std::optional<Owner> ReadStat(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name in parentheses may hold blanks and ") " itself.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  Owner o;
  std::istringstream head(line.substr(0, close));
  if (!(head >> o.pid)) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // What follows the parenthesis begins at field 3, so twenty reads leave field 22 in `field`.
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field)) return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), o.start);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return o;
}

// The whole text must be one decimal number: from_chars takes no leading blank or plus sign,
// reports overflow in `ec`, and stops early at trailing text, which the comparison with the end
// catches.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The ids useradd --system picks from: SYS_UID_MIN to SYS_UID_MAX of
// /etc/login.defs, by default 101 to UID_MIN - 1 (UID_MIN 1000 by default).
struct SystemUids {
  uid_t min = 101;
  uid_t max = 999;
};

// A file that cannot be read leaves the defaults, and a key given twice keeps its last value.
SystemUids ReadSystemUids() {
  std::optional<uid_t> sys_min, sys_max, login_min;
  std::ifstream in("/etc/login.defs");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value) || key.starts_with('#')) continue;
    uid_t n = 0;
    if (!ParseNumber(std::string_view(value), n)) continue;
    if (key == "SYS_UID_MIN") sys_min = n;
    if (key == "SYS_UID_MAX") sys_max = n;
    if (key == "UID_MIN") login_min = n;
  }
  SystemUids r;
  if (sys_min) r.min = *sys_min;
  if (sys_max) {
    r.max = *sys_max;
  } else if (login_min && *login_min > 0) {
    // UID_MIN 500 gives a maximum of 499. Zero is excluded above because uid_t is unsigned and 0 -
    // 1 would wrap to the largest id.
    r.max = *login_min - 1;
  }
  return r;
}

// A home that names nothing (useradd's default for an account made without
// one, never created), or a folder inside one of the tests' TempDirs: the
// path names one, read as it is written, with no ".." to climb out of it.
bool HomeOfTheHarnessKind(std::string_view home) {
  namespace fs = std::filesystem;
  if (home.empty()) return true;
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as something there. Errors other than
  // ENOENT prove nothing and fall through to the path check.
  if (::lstat(std::string(home).c_str(), &st) != 0 && errno == ENOENT) return true;
  const fs::path path(home);
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec || !path.is_absolute()) return false;
  auto part = path.begin();
  for (const fs::path& t : tmp) {
    // Whole components are compared: with /tmp as the temporary folder,
    // /tmp/veltra-test-1.2-ab/home gets through, while /tmpx/veltra-test-1.2-ab fails at its first
    // name.
    if (part == path.end() || *part != t) return false;
    ++part;
  }
  if (part == path.end() || !part->string().starts_with(kFolderPrefix)) return false;
  for (; part != path.end(); ++part) {
    if (*part == "..") return false;
  }
  return true;
}

}  // namespace

std::optional<Owner> Owner::Of(pid_t pid) { return ReadStat("/proc/" + std::to_string(pid) + "/stat"); }

Owner Owner::Self() {
  auto self = ReadStat("/proc/self/stat");
  // The fallback's stamp is "0.0", which Parse rejects, so whatever carries it counts as having no
  // recorded maker and is kept.
  return self ? *self : Owner{};
}

std::string Owner::Stamp() const { return std::to_string(pid) + "." + std::to_string(start); }

std::optional<Owner> Owner::Parse(std::string_view stamp) {
  const auto dot = stamp.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  Owner o;
  // A pid_t is signed, so "-3" parses as a number and needs the range check. The split is at the
  // first dot: "1.2.3" leaves "2.3" for the start time, which fails.
  if (!ParseNumber(stamp.substr(0, dot), o.pid) || o.pid <= 0) return std::nullopt;
  if (!ParseNumber(stamp.substr(dot + 1), o.start)) return std::nullopt;
  return o;
}

bool Owner::Alive() const {
  const auto now = Of(pid);
  // With a stamp of 812.5000, a process 812 that started at 9000 is a later one, and the maker is
  // gone.
  return now && now->start == start;
}

std::string OwnerComment(const Owner& owner) { return std::string(kCommentPrefix) + owner.Stamp(); }

void RemoveLeftoverFolders() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(fs::temp_directory_path(ec), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    // "<stamp>-XXXXXX" after the prefix.
    const std::string_view rest = std::string_view(name).substr(kFolderPrefix.size());
    // The last dash ends the stamp: "812.5000-a1B2c3" gives "812.5000". A folder named without a
    // stamp has no dash here and is skipped.
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos) continue;
    const auto owner = Owner::Parse(rest.substr(0, dash));
    if (!owner || owner->Alive()) continue;
    // Errors of one entry are kept apart from `ec`, which would end the walk.
    std::error_code status_ec, remove_ec;
    // symlink_status looks at the entry itself, so a link with a matching name is left alone, as
    // is a plain file.
    if (!fs::is_directory(it->symlink_status(status_ec))) continue;
    fs::remove_all(it->path(), remove_ec);
  }
}

bool OfTheHarnessKind(const passwd& account) {
  const SystemUids system = ReadSystemUids();
  if (account.pw_uid < system.min || account.pw_uid > system.max) return false;
  return HomeOfTheHarnessKind(account.pw_dir != nullptr ? account.pw_dir : "");
}

LeftoverUsers RemoveLeftoverUsers() {
  LeftoverUsers r;
  if (!IsRoot()) return r;
  // Names are copied because getpwent may reuse its storage on the next call, and removing
  // accounts during the walk would change the database being read.
  std::vector<std::string> gone;
  ::setpwent();
  while (const passwd* pw = ::getpwent()) {
    const std::string_view comment = pw->pw_gecos != nullptr ? pw->pw_gecos : "";
    if (!comment.starts_with(kCommentPrefix)) continue;
    const auto owner = Owner::Parse(comment.substr(kCommentPrefix.size()));
    if (!owner || owner->Alive()) continue;
    (OfTheHarnessKind(*pw) ? gone : r.kept).emplace_back(pw->pw_name);
  }
  ::endpwent();
  for (const std::string& name : r.kept) {
    std::fprintf(stderr,
                 "warning: the account %s says a test run made it, but it is not an account a test makes (a system "
                 "account whose home is none or a test's folder): it is left as it is\n",
                 name.c_str());
  }
  // Nothing of a gone run's account ends by itself: what it still runs is
  // killed early.
  for (const std::string& name : gone) {
    // An account that could not be removed appears in neither list.
    if (RemoveUser(name, std::chrono::seconds(10))) r.removed.push_back(name);
  }
  return r;
}

}  // namespace veltra::testing
