/*
 * Checks the application index from single desktop files up to the ranked search, mostly on small
 * file trees built on disk. A Tree makes a temporary directory and points an Environment at places
 * inside it; a test then writes entries, programs and links there and hands that Environment to
 * the code under test. The process's own variables are never read, so the results do not depend on
 * the applications of the machine. Directory lists, labels and search ranks need no files and are
 * checked on values built in memory.
 */
#include "apps/apps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace veltra::apps {
namespace {

namespace fs = std::filesystem;

// A tree of data directories and a search path, described by the test.
class Tree {
 public:
  // Only paths are set here; the directories appear once File or Link puts something in them.
  // xdg_data_home stays unset, so the user's entries are looked for under home/.local/share. The
  // flatpak and snap directories must be replaced too, because their defaults are real system
  // paths.
  Tree() {
    env.home = (root() / "home").string();
    env.xdg_data_dirs = (root() / "share").string();
    env.path = (root() / "bin").string();
    env.flatpak_dir = (root() / "flatpak").string();
    env.snap_dir = (root() / "snap").string();
  }
  const fs::path& root() const { return tmp_.path(); }

  // Creates missing parent directories, so a test can name any relative path. The temporary stream
  // is closed at the end of its statement, so the text is on file before the mode is set. The
  // explicit chmod makes the mode exact whatever the umask is, which matters because the execute
  // bits decide what counts as a program.
  fs::path File(const fs::path& rel, const std::string& text, mode_t mode = 0644) {
    const fs::path p = root() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
    return p;
  }
  // Mode 0755 is what makes the file count for pathEntries and for the lookup in shortestForm; the
  // script is never run.
  fs::path Program(const fs::path& rel) { return File(rel, "#!/bin/sh\n", 0755); }
  fs::path Desktop(const std::string& name, const std::string& text) {
    return File(fs::path("share/applications") / name, text);
  }
  // The target is stored as given and need not exist, which lets a test make a dangling link.
  void Link(const fs::path& target, const fs::path& rel) {
    fs::create_directories((root() / rel).parent_path());
    fs::create_symlink(target, root() / rel);
  }

  // Open to the tests, which pass it on and may change it first, as the index test does with path.
  Environment env;

 private:
  // Declared after env, yet already constructed when the constructor's body runs, so root() can be
  // used there.
  veltra::testing::TempDir tmp_;
};

// Puts the keys into the group parseDesktop reads. The caller supplies the line feeds, so a case
// can also leave out the last one.
std::string Main(const std::string& keys) { return "[Desktop Entry]\n" + keys; }

TEST(ParseDesktop, ReadingRules) {
  Tree t;
  t.Program("bin/app");
  t.Program("opt/firefox/firefox");
  // The lookup finds bin/firefox, and both that link and the absolute path in Exec resolve to
  // opt/firefox/firefox. That equality is what lets the first case expect the bare name.
  t.Link(t.root() / "opt/firefox/firefox", "bin/firefox");
  // One MiB, 16 times the line limit. Reading ends at such a line, so a Name or Hidden after it
  // has no effect, while an Exec before it still counts. The case at the limit uses '#' and 65535
  // letters, 65536 bytes in all, which still passes.
  const std::string big(1 << 20, 'x');
  struct Case {
    const char* what;
    std::string text;
    // nullopt means that parseDesktop gives no entry for the file.
    std::optional<Entry> want;
  } cases[] = {
      {"field code dropped, path shortened to the same file on PATH",
       Main("Name=Firefox\nExec=" + (t.root() / "opt/firefox/firefox").string() + " %u\n"),
       Entry{"Firefox", "firefox", Kind::kDesktop}},
      {"a command with blanks is never shortened", Main("Exec=env FOO=1 app %F\n"),
       Entry{"env FOO=1 app", "env FOO=1 app", Kind::kDesktop}},
      {"%% is a field code too", Main("Exec=app %% --x\n"), Entry{"app --x", "app --x", Kind::kDesktop}},
      {"quoted argument", Main("Exec=app \"a b\"\n"), std::nullopt},
      {"single quote", Main("Exec=app 'a'\n"), std::nullopt},
      {"variable", Main("Exec=app $HOME\n"), std::nullopt},
      {"pipe", Main("Exec=app | tee x\n"), std::nullopt},
      {"command substitution", Main("Exec=app `id`\n"), std::nullopt},
      {"sequence and redirection", Main("Exec=app;rm -rf ~\n"), std::nullopt},
      {"redirection", Main("Exec=app >/tmp/x\n"), std::nullopt},
      {"background", Main("Exec=app&\n"), std::nullopt},
      {"NoDisplay", Main("Exec=app\nNoDisplay=true\n"), std::nullopt},
      {"Hidden in capitals", Main("Exec=app\nHidden=TRUE\n"), std::nullopt},
      {"NoDisplay false", Main("Exec=app\nNoDisplay=false\n"), Entry{"app", "app", Kind::kDesktop}},
      {"a link, not an application", Main("Type=Link\nExec=app\n"), std::nullopt},
      {"the last Type counts", Main("Type=Link\nExec=app\nType=Application\n"), Entry{"app", "app", Kind::kDesktop}},
      {"an empty last Type is not an application", Main("Type=Application\nExec=app\nType=\n"), std::nullopt},
      {"no Exec", Main("Name=Nothing\n"), std::nullopt},
      {"an action group's Exec does not count", Main("Name=Main\n") + "[Desktop Action new]\nExec=other\nName=New\n",
       std::nullopt},
      {"the main group's Exec beside an action's",
       Main("Exec=app\n") + "[Desktop Action new]\nExec=other --new\n[Desktop Entry]\nName=Late\n",
       Entry{"Late", "app", Kind::kDesktop}},
      {"lines before any group do not count", "Exec=app\n[Desktop Entry]\nName=X\n", std::nullopt},
      {"first Exec and Name win, empty values skipped",
       Main("Exec=\nName=\nExec = app  \nName = First \nName=Second\nExec=other\n"),
       Entry{"First", "app", Kind::kDesktop}},
      {"localised keys and comments ignored", Main("# Exec=commented\nName[de]=Anwendung\nnoequals\nExec=app\n"),
       Entry{"app", "app", Kind::kDesktop}},
      {"carriage returns and indentation", "  [Desktop Entry]  \r\n\tName=Win\r\nExec=app\r\n",
       Entry{"Win", "app", Kind::kDesktop}},
      {"a last line without a line feed", Main("Exec=app"), Entry{"app", "app", Kind::kDesktop}},
      {"invalid UTF-8 is kept as it is", Main("Name=Caf\xe9\xff\nExec=app\n"),
       Entry{"Caf\xe9\xff", "app", Kind::kDesktop}},
      {"reading stops at a line over 64 KiB", Main("Exec=app\nName=" + big + "\nName=After\nHidden=true\n"),
       Entry{"app", "app", Kind::kDesktop}},
      {"a line of exactly 64 KiB is read",
       Main("Exec=app\n#" + std::string(kMaxDesktopLine - 1, 'x') + "\nName=After\n"),
       Entry{"After", "app", Kind::kDesktop}},
      {"nothing usable before a huge line", Main("Name=" + big + "\nExec=app\n"), std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case a file of its own. The files lie directly in the root, since
    // parseDesktop takes any path and not just those in the data directories.
    const fs::path p = t.File("case" + std::to_string(i++) + ".desktop", c.text);
    EXPECT_EQ(parseDesktop(p.string(), t.env), c.want);
  }
  EXPECT_EQ(parseDesktop((t.root() / "missing.desktop").string(), t.env), std::nullopt);
}

TEST(ShortestForm, OnlyTheSameFileGivesTheBareName) {
  Tree t;
  t.Program("opt/a/tool");
  t.Program("opt/b/tool");
  // Makes opt/a/tool the file that the search path finds as "tool"; opt/b/tool shares only the
  // name and so must keep its full path.
  t.Link(t.root() / "opt/a/tool", "bin/tool");
  const std::string a = (t.root() / "opt/a/tool").string(), b = (t.root() / "opt/b/tool").string();
  EXPECT_EQ(shortestForm(a, t.env), "tool");
  EXPECT_EQ(shortestForm(b, t.env), b) << "another file of that name";
  EXPECT_EQ(shortestForm((t.root() / "bin/tool").string(), t.env), "tool");
  // No "none" exists in bin, so the lookup fails and the command comes back unchanged.
  EXPECT_EQ(shortestForm((t.root() / "opt/a/none").string(), t.env), (t.root() / "opt/a/none").string());
  // A blank ends the shortening before any lookup, so arguments are never taken for part of a file
  // name.
  EXPECT_EQ(shortestForm(a + " --x", t.env), a + " --x");
  EXPECT_EQ(shortestForm("tool", t.env), "tool");
  EXPECT_EQ(shortestForm("", t.env), "");
}

// Compares path strings only; none of these directories has to exist. The cases show that empty
// variables count as unset, that "/a::/b:" yields just /a and /b, and that the data home is
// ignored without a home.
TEST(DesktopDirs, FollowTheEnvironment) {
  Environment env;
  env.flatpak_dir = "/F";
  env.snap_dir = "/S";
  struct Case {
    std::optional<std::string> home, data_home, data_dirs;
    std::vector<std::string> want;
  } cases[] = {
      {"/h",
       std::nullopt,
       std::nullopt,
       {"/h/.local/share/applications", "/h/.local/share/flatpak/exports/share/applications",
        "/usr/local/share/applications", "/usr/share/applications", "/F", "/S"}},
      {"/h",
       "/d",
       "/a::/b:",
       {"/d/applications", "/d/flatpak/exports/share/applications", "/a/applications", "/b/applications", "/F", "/S"}},
      {"/h",
       "",
       "",
       {"/h/.local/share/applications", "/h/.local/share/flatpak/exports/share/applications",
        "/usr/local/share/applications", "/usr/share/applications", "/F", "/S"}},
      {std::nullopt, "/d", "/a", {"/a/applications", "/F", "/S"}},
      {"", "/d", "/a", {"/a/applications", "/F", "/S"}},
  };
  for (const auto& c : cases) {
    // One Environment serves all cases, so each round overwrites all three variables, unset ones
    // included.
    env.home = c.home;
    env.xdg_data_home = c.data_home;
    env.xdg_data_dirs = c.data_dirs;
    EXPECT_EQ(desktopDirs(env), c.want);
  }
}

TEST(Index, OneEntryPerCommandInCommandOrder) {
  Tree t;
  // The user's entry wins over the system's for the same command, and a
  // desktop entry over an executable.
  t.File("home/.local/share/applications/b.desktop", Main("Name=User B\nExec=bee\n"));
  t.Desktop("b.desktop", Main("Name=System B\nExec=bee\n"));
  // Dropping %U leaves "zed", the same command as in z.desktop and bin/zed. Files are read in name
  // order and before the executables, so a.desktop is the one kept.
  t.Desktop("a.desktop", Main("Name=Zed\nExec=zed %U\n"));
  t.Desktop("z.desktop", Main("Name=Also Zed\nExec=zed\n"));
  // The suffix is compared with its letter case, so this file is passed over.
  t.Desktop("c.DESKTOP", Main("Exec=upper\n"));
  t.Desktop("notes.txt", Main("Exec=notes\n"));
  t.Desktop("hidden.desktop", Main("Exec=hid\nNoDisplay=true\n"));
  // A directory is skipped even when its name ends in .desktop, and nothing descends into it.
  t.Desktop("sub.desktop/inner.desktop", Main("Exec=inner\n"));
  t.File("flatpak/org.x.App.desktop", Main("Name=Flat\nExec=flatpak run org.x.App\n"));
  // No "tool" lies on this search path, so the command stays absolute.
  t.File("snap/tool_tool.desktop", Main("Name=Snap Tool\nExec=/snap/bin/tool\n"));
  // The FIFO passes the name filter and reaches parseDesktop, whose non-blocking open returns at
  // once; it is then refused for not being a regular file.
  ASSERT_EQ(::mkfifo((t.root() / "share/applications/fifo.desktop").c_str(), 0644), 0);
  t.Program("bin/zed");
  t.Program("bin/ash");
  // Written with mode 0644, so without execute bits it is no executable.
  t.File("bin/readme", "not a program");
  // Expected in the result, because a link is judged by its own mode, which on Linux has the
  // execute bits set.
  t.Link(t.root() / "nowhere", "bin/dangling");
  fs::create_directories(t.root() / "bin/subdir");
  t.Program("bin2/ash");
  t.Program("bin2/yak");
  // The empty element and the missing directory add nothing. bin comes before bin2, so the second
  // ash is dropped as a duplicate and yak is added.
  t.env.path = (t.root() / "bin").string() + "::" + (t.root() / "none").string() + ":" + (t.root() / "bin2").string();

  // Byte order of the commands: '/' sorts before the letters, so the snap entry leads.
  const std::vector<Entry> want = {
      {"Snap Tool", "/snap/bin/tool", Kind::kDesktop},
      {"ash", "ash", Kind::kExecutable},
      {"User B", "bee", Kind::kDesktop},
      {"dangling", "dangling", Kind::kExecutable},
      {"Flat", "flatpak run org.x.App", Kind::kDesktop},
      {"yak", "yak", Kind::kExecutable},
      {"Zed", "zed", Kind::kDesktop},
  };
  EXPECT_EQ(Index(t.env), want);
}

TEST(Index, ADirectoryOfTenThousandEntries) {
  Tree t;
  for (int i = 0; i < 10000; ++i) {
    // Padding to five digits makes the order of the strings equal the order of the numbers, so the
    // first and last entries are known: 0 is even and a desktop entry, 9999 is odd and an
    // executable.
    const std::string n = fmt::format("app{:05}", i);
    if (i % 2 == 0) {
      t.Desktop(n + ".desktop", Main("Exec=" + n + "\n"));
    } else {
      t.Program("bin/" + n);
    }
  }
  auto got = Index(t.env);
  ASSERT_EQ(got.size(), 10000u);
  EXPECT_EQ(got.front(), (Entry{"app00000", "app00000", Kind::kDesktop}));
  EXPECT_EQ(got.back(), (Entry{"app09999", "app09999", Kind::kExecutable}));
  // Ten commands begin with the query, app09990 to app09999, so the limit is what gives 8.
  EXPECT_EQ(Search(got, "app0999", 8).size(), 8u);
}

TEST(Index, NothingToReadGivesNothing) {
  Environment env;
  env.home = "/nonexistent-home";
  env.xdg_data_dirs = "/nonexistent-share";
  env.flatpak_dir = env.snap_dir = "/nonexistent";
  // An unset path returns early, while the empty one below is split into a single empty piece that
  // is dropped; both must give no executables.
  env.path = std::nullopt;
  EXPECT_TRUE(Index(env).empty());
  env.path = "";
  EXPECT_TRUE(Index(env).empty());
}

TEST(Entry, Label) {
  EXPECT_EQ((Entry{"Firefox", "firefox", Kind::kDesktop}).Label(), "Firefox");
  EXPECT_EQ((Entry{"firefox", "firefox", Kind::kDesktop}).Label(), "firefox");
  EXPECT_EQ((Entry{"", "firefox", Kind::kDesktop}).Label(), "firefox");
  // An executable shows its command even where the name differs.
  EXPECT_EQ((Entry{"Firefox", "firefox", Kind::kExecutable}).Label(), "firefox");
}

TEST(Search, RanksKindsAndLimit) {
  const std::vector<Entry> entries = {
      {"Fire Tools", "ft", Kind::kDesktop},        {"firewall-cmd", "firewall-cmd", Kind::kExecutable},
      {"Firefox", "firefox", Kind::kDesktop},      {"Editor", "gedit", Kind::kDesktop},
      {"Éditeur", "ed2", Kind::kDesktop},          {"fire", "fire", Kind::kExecutable},
      {"Campfire", "campfire", Kind::kExecutable}, {"Bonfire Game", "bg", Kind::kDesktop},
  };
  // Reduces results to their commands, which are unique in this list and so identify the entries.
  auto commands = [](const std::vector<Entry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.Command);
    return out;
  };
  using V = std::vector<std::string>;
  // One entry or more for every rank: fire is equal, firefox and firewall-cmd begin with the query
  // with the desktop entry first, "Fire Tools" begins with it by name, campfire contains it, and
  // "Bonfire Game" contains it by name.
  EXPECT_EQ(commands(Search(entries, "fire", 10)), (V{"fire", "firefox", "firewall-cmd", "ft", "campfire", "bg"}));
  EXPECT_EQ(commands(Search(entries, "  FIRE\t", 3)), (V{"fire", "firefox", "firewall-cmd"}));
  EXPECT_EQ(commands(Search(entries, "édit", 10)), (V{"ed2"})) << "letter case folded beyond ASCII";
  EXPECT_EQ(commands(Search(entries, "ÉDIT", 10)), (V{"ed2"}));
  // Accents are not folded: "Éditeur" does not match, and gedit is found through its name,
  // "Editor".
  EXPECT_EQ(commands(Search(entries, "edit", 10)), (V{"gedit"}));
  EXPECT_TRUE(Search(entries, "   ", 8).empty());
  EXPECT_TRUE(Search(entries, "fire", 0).empty());
  EXPECT_TRUE(Search(entries, "fire", -1).empty());
  EXPECT_TRUE(Search({}, "fire", 8).empty());

  std::vector<Entry> many;
  // Added from 19 down to 0, so the ascending result can come only from the sort, which has to run
  // before the cut to 8.
  for (int i = 19; i >= 0; --i) many.push_back({"", fmt::format("tool{:02}", i), Kind::kExecutable});
  EXPECT_EQ(commands(Search(many, "tool", 8)),
            (V{"tool00", "tool01", "tool02", "tool03", "tool04", "tool05", "tool06", "tool07"}));
}

}  // namespace
}  // namespace veltra::apps
