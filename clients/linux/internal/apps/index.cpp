// The index: desktop entries of the data directories, then the executables
// of the search path, one entry per command.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "apps/apps.h"
#include "core/files.h"

namespace veltra::apps {
namespace {

// Keeps an unset variable apart from an empty one. The value is copied because a later change to
// the environment may invalidate the pointer getenv returns.
std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool nonEmpty(const std::optional<std::string>& v) { return v && !v->empty(); }

// A directory's entries that are not directories themselves (a symbolic
// link counts as what it is, not as what it points to), in ascending order
// of name; nothing when it cannot be read.
std::vector<std::string> fileNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not report a type, so it is asked for here. Not following links keeps a
    // link to a directory in the list, the same as when the type is reported.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      // An entry that cannot be examined, for instance because it was removed since readdir, is
      // left out.
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) type = DT_DIR;
    }
    if (type == DT_DIR) continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes it repeatable which of two files with the same
  // command Index keeps.
  std::sort(names.begin(), names.end());
  return names;
}

// Splits at colons and drops empty pieces: "/a::/b:" gives "/a" and "/b", and "" gives nothing.
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  while (true) {
    const size_t colon = list.find(':');
    if (std::string_view piece = list.substr(0, colon); !piece.empty()) out.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

std::string Entry::Label() const {
  // Inside Entry the member Kind hides the enum of that name, hence the qualified apps::Kind.
  if (Kind == apps::Kind::kDesktop && !Name.empty() && Name != Command) return Name;
  return Command;
}

// The flatpak and snap directories have no variable and keep their defaults.
Environment Environment::Process() {
  Environment env;
  env.home = variable("HOME");
  env.xdg_data_home = variable("XDG_DATA_HOME");
  env.xdg_data_dirs = variable("XDG_DATA_DIRS");
  env.path = variable("PATH");
  return env;
}

std::vector<std::string> desktopDirs(const Environment& env) {
  std::vector<std::string> dirs;
  // Without a home, XDG_DATA_HOME is ignored as well. The user's directories go first because
  // Index keeps the first entry of a command, which lets a user's file override a system one.
  if (nonEmpty(env.home)) {
    const std::string data = nonEmpty(env.xdg_data_home) ? *env.xdg_data_home : *env.home + "/.local/share";
    dirs.push_back(data + "/applications");
    dirs.push_back(data + "/flatpak/exports/share/applications");
  }
  const std::string data_dirs = nonEmpty(env.xdg_data_dirs) ? *env.xdg_data_dirs : "/usr/local/share:/usr/share";
  for (const auto& d : splitList(data_dirs)) dirs.push_back(d + "/applications");
  dirs.push_back(env.flatpak_dir);
  dirs.push_back(env.snap_dir);
  return dirs;
}

std::vector<Entry> desktopEntries(const Environment& env) {
  std::vector<Entry> out;
  for (const auto& dir : desktopDirs(env)) {
    for (const auto& name : fileNames(dir)) {
      if (!name.ends_with(".desktop")) continue;
      if (auto e = parseDesktop(dir + "/" + name, env)) out.push_back(std::move(*e));
    }
  }
  return out;
}

// A name found in several directories is returned once for each, in search path order; Index
// removes the repeats.
std::vector<Entry> pathEntries(const Environment& env) {
  std::vector<Entry> out;
  if (!env.path) return out;
  for (const auto& dir : splitList(*env.path)) {
    // The open directory lets fstatat below look names up relative to it, without building a full
    // path for each.
    core::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) continue;
    for (const auto& name : fileNames(dir)) {
      // The entry's own bits: a link counts by its own mode, whatever its
      // target is (or whether it has one).
      struct stat st {};
      if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) continue;
      out.push_back(Entry{name, name, Kind::kExecutable});
    }
  }
  return out;
}

std::vector<Entry> Index() { return Index(Environment::Process()); }

std::vector<Entry> Index(const Environment& env) {
  // Desktop entries must come first, since the loop below keeps the earliest entry of each
  // command.
  std::vector<Entry> all = desktopEntries(env);
  std::vector<Entry> executables = pathEntries(env);
  all.insert(all.end(), std::make_move_iterator(executables.begin()), std::make_move_iterator(executables.end()));

  std::vector<Entry> kept;
  std::set<std::string> seen;
  for (auto& e : all) {
    // insert reports false for a command already seen. The set holds its own copy, so the entry
    // can be moved from afterwards.
    if (e.Command.empty() || !seen.insert(e.Command).second) continue;
    kept.push_back(std::move(e));
  }
  // Sorting has to wait until duplicates are gone, because their precedence lies in the reading
  // order.
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.Command < b.Command; });
  return kept;
}

}  // namespace veltra::apps
