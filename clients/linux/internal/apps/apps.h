// The installed applications a user can split out of the tunnel: desktop
// entries of the data directories (flatpak and snap exports included) and
// the executables on the search path, each reduced to a command line that
// `split run` can start.
//
//   auto all = apps::Index();                 // once, on a background task
//   for (const auto& e : apps::Search(all, query, 8)) show(e.Label());
//
// Nothing here keeps state or changes the system; unreadable directories
// and files contribute no entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::apps {

enum class Kind : int {
  kExecutable = 0,  // found on the search path
  kDesktop = 1,     // a desktop entry
};

struct Entry {
  std::string Name;     // the entry's Name, else its command; an executable's file name
  std::string Command;  // a bare program name where that names the same file
  apps::Kind Kind = apps::Kind::kExecutable;

  // What a list shows: the name of a desktop entry when it says more than
  // the command, else the command.
  std::string Label() const;

  bool operator==(const Entry&) const = default;
};

// Where the index looks. Process() reads HOME, XDG_DATA_HOME,
// XDG_DATA_DIRS and PATH; tests describe a tree of their own.
struct Environment {
  std::optional<std::string> home;  // unset or empty: no user directories
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_data_dirs;
  std::optional<std::string> path;
  std::string flatpak_dir = "/var/lib/flatpak/exports/share/applications";
  std::string snap_dir = "/var/lib/snapd/desktop/applications";

  static Environment Process();
};

// Desktop entries first, then executables; the first entry of each
// command kept (so a desktop entry wins over an executable of the same
// command), sorted by command.
std::vector<Entry> Index();
std::vector<Entry> Index(const Environment& env);

// At most `limit` entries matching `query` (trimmed, any letter case), best
// first: the command equal to the query, then the command beginning with
// it, the name beginning with it, the command containing it and the name
// containing it; at one rank desktop entries before executables, then by
// command.
std::vector<Entry> Search(const std::vector<Entry>& entries, std::string_view query, int limit);

// The pieces of the index, for tests.

// The desktop-entry directories in the order they are read.
std::vector<std::string> desktopDirs(const Environment& env);
std::vector<Entry> desktopEntries(const Environment& env);
std::vector<Entry> pathEntries(const Environment& env);

// One desktop file: the entry it describes, or nullopt when it is hidden,
// not an application, has no usable Exec or cannot be opened.
std::optional<Entry> parseDesktop(const std::string& file, const Environment& env);
// The longest line a desktop file may have; reading stops at a longer one.
inline constexpr size_t kMaxDesktopLine = 64 * 1024;

// An Exec value without its field codes; "" when any word holds quoting,
// a variable or other shell syntax.
std::string cleanExec(std::string_view exec);
// An absolute command shortened to its bare name when the search path finds
// that name at the same file.
std::string shortestForm(const std::string& command, const Environment& env);

}  // namespace veltra::apps
