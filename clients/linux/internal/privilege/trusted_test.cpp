// What may be run as root: files and directories only root can change, and
// the system directories before anything on the user's search path.
#include "privilege/trusted.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "privilege/fake_host_testing.h"
#include "testing/support/support.h"

namespace veltra::privilege {
namespace {

namespace fs = std::filesystem;

// A folder only root can change, for programs that pass the check.
struct Tree {
  veltra::testing::TempDir tmp;
  // Initialised from tmp, so tmp has to stay declared above it.
  fs::path root = tmp.path() / "root";
  Tree() {
    fs::create_directories(root);
    // Modes are set explicitly, so the outcome doesn't depend on the umask or on how the temporary
    // directory was created.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(root, fs::perms(0755));
  }
  fs::path Program(const std::string& name, fs::perms mode = fs::perms(0755), const fs::path& dir = {}) {
    const fs::path d = dir.empty() ? root : dir;
    fs::create_directories(d);
    const fs::path p = d / name;
    veltra::testing::WriteFile(p, "#!/bin/sh\n");
    // Set after writing, because the mode of a newly created file is subject to the umask.
    fs::permissions(p, mode);
    return p;
  }
};

TEST(CheckRunsAsRoot, OwnerModeAndEveryDirectoryAbove) {
  // The accepted files must belong to uid 0, and chown to another owner needs root as well.
  VELTRA_REQUIRE_ROOT();
  Tree t;
  EXPECT_TRUE(CheckRunsAsRoot(t.Program("ok")));
  EXPECT_TRUE(CheckRunsAsRoot("/usr/bin/true"));

  const fs::path group_w = t.Program("gw", fs::perms(0775));
  const fs::path other_w = t.Program("ow", fs::perms(0757));
  const fs::path nobodys = t.Program("nobodys");
  ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
  const fs::path open_dir = t.root / "open";
  const fs::path in_open = t.Program("x", fs::perms(0755), open_dir);
  // Opened up only after the program inside exists. The file keeps mode 0755, so a refusal can
  // only come from its parent directory.
  fs::permissions(open_dir, fs::perms(0777));
  const fs::path sticky_dir = t.root / "sticky";
  const fs::path in_sticky = t.Program("x", fs::perms(0755), sticky_dir);
  // The same 0777 bits plus the sticky bit: this directory must be accepted, unlike the one above.
  fs::permissions(sticky_dir, fs::perms(01777));
  const fs::path link = t.root / "link";
  // The link sits in a directory that passes, but its target is writable by others, so the refusal
  // shows that the target is judged.
  fs::create_symlink(other_w, link);

  struct Case {
    fs::path path;
    const char* why;  // empty: accepted
  };
  const Case cases[] = {
      {group_w, "is writable by others than root"},
      {other_w, "is writable by others than root"},
      {nobodys, "is not owned by root"},
      {in_open, "is writable by others than root"},
      {in_sticky, ""},
      {link, "is writable by others than root"},
      {t.root, "is not a regular file"},
      {t.root / "missing", "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto st = CheckRunsAsRoot(c.path);
    if (std::string(c.why).empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      // Only a fragment is compared, since the messages also contain the temporary path.
      EXPECT_NE(st.error().Message().find(c.why), std::string::npos) << st.error().Message();
    }
  }
}

// The fake search path offers a world-writable "tool", a world-writable "other" and a root-only
// "sound", while the listed directories hold just a good "tool". Each name thus exercises one
// outcome: found in the directories, refused everywhere, or accepted from the path.
TEST(TrustedProgram, SystemDirectoriesBeforeTheSearchPath) {
  VELTRA_REQUIRE_ROOT();
  Tree t;
  const fs::path sys = t.root / "sys";
  const fs::path good = t.Program("tool", fs::perms(0755), sys);
  const fs::path users = t.tmp.path() / "users-bin";
  const fs::path writable = t.Program("tool", fs::perms(0777), users);
  const fs::path only_there = t.Program("other", fs::perms(0777), users);
  const fs::path sound = t.Program("sound", fs::perms(0755));

  FakeMachine m;
  m.path = {{"tool", writable.string()}, {"other", only_there.string()}, {"sound", sound.string()}};
  const Host h = m.MakeHost();
  // The first directory doesn't exist, which must not stop the search from reaching the second.
  const std::vector<std::string> dirs = {(t.root / "none").string(), sys.string()};
  EXPECT_EQ(TrustedProgram("tool", h, dirs), good.string()) << "a writable copy earlier on PATH is passed over";
  EXPECT_EQ(TrustedProgram("other", h, dirs), std::nullopt) << "and never used when it is the only one";
  EXPECT_EQ(TrustedProgram("sound", h, dirs), sound.string()) << "a sound one on PATH is";
  // Joined to the sys directory this would reach the good tool, so the slash in the name is what
  // makes it fail.
  EXPECT_EQ(TrustedProgram("../sys/tool", h, dirs), std::nullopt);
  // The fake search path is empty here, so the answer comes from the default system directories on
  // the real disk.
  EXPECT_EQ(TrustedProgram("true", FakeMachine{}.MakeHost()), "/usr/bin/true");
}

}  // namespace
}  // namespace veltra::privilege
