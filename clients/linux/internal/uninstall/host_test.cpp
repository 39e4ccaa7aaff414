#include "uninstall/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/files.h"
#include "testing/support/support.h"

namespace veltra::uninstall {
namespace {

namespace fs = std::filesystem;

using veltra::testing::ReadFile;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  veltra::testing::WriteFile(p, text);
}

// Links inside the tree are removed as links: what they point to stays,
// whether a file, a directory or the tree's own parent; a link on the way
// to the tree is not followed.
TEST(RemoveTree, NeverFollowsALink) {
  veltra::testing::TempDir tmp;
  const fs::path outside = tmp.path() / "outside", tree = tmp.path() / "tree";
  Write(outside / "keep.txt", "keep");
  Write(tree / "a" / "b" / "file", "x");
  fs::create_directory_symlink(outside, tree / "dirlink");
  fs::create_symlink(outside / "keep.txt", tree / "a" / "filelink");
  fs::create_directory_symlink(tmp.path(), tree / "a" / "b" / "up");
  fs::create_symlink(tmp.path() / "nowhere", tree / "dangling");
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);

  ASSERT_TRUE(removeTree(tree.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

  // A link as the path itself goes, its target stays.
  fs::create_directory_symlink(outside, tmp.path() / "link");
  ASSERT_TRUE(removeTree((tmp.path() / "link").string() + "/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "link")));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

  // A folder on the way that is a link: an error, and nothing past it goes.
  Write(outside / "veltra-vpn" / "keep", "keep");
  fs::create_directory_symlink(outside, tmp.path() / "share");
  auto through = removeTree((tmp.path() / "share" / "veltra-vpn").string());
  ASSERT_FALSE(through);
  EXPECT_NE(through.error().Message().find("share: is a symbolic link (not followed)"), std::string::npos)
      << through.error().Message();
  EXPECT_EQ(ReadFile(outside / "veltra-vpn" / "keep"), "keep");

  EXPECT_TRUE(removeTree((tmp.path() / "gone").string())) << "already gone";
  EXPECT_TRUE(removeTree((tmp.path() / "no" / "such" / "dir").string()));
  EXPECT_FALSE(removeTree(""));
}

TEST(RemoveTree, ATooDeepTreeIsAnErrorNotACrash) {
  veltra::testing::TempDir tmp;
  fs::path p = tmp.path() / "deep";
  fs::create_directory(p);
  core::Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY));
  // Built through descriptors: the full path would pass PATH_MAX.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(::mkdirat(fd.get(), "d", 0700), 0);
    fd = core::Fd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(fd);
  }
  auto st = removeTree(p.string());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("directory tree too deep"), std::string::npos) << st.error().Message();
}

TEST(SystemOps, FilesAreReadAndReplacedOnlyAsRegularFiles) {
  veltra::testing::TempDir tmp;
  const HostOps& ops = SystemOps();
  const fs::path conf = tmp.path() / "pacman.conf", target = tmp.path() / "target.conf";
  Write(conf, "old");
  ASSERT_TRUE(ops.writeFile(conf.string(), "new\n", 0644));
  EXPECT_EQ(ReadFile(conf), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A link at the path is read through but never written: an error, and
  // neither the link nor its target changes.
  Write(target, "[veltra-vpn]\n");
  const fs::path link = tmp.path() / "link.conf";
  fs::create_symlink(target, link);
  EXPECT_EQ(ops.readFile(link.string()).value_or(""), "[veltra-vpn]\n");
  auto w = ops.writeFile(link.string(), "changed", 0644);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "write " + link.string() + ": not a regular file");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[veltra-vpn]\n");

  // A FIFO is refused at once rather than waited on.
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ops.readFile(fifo.string()));
  EXPECT_FALSE(ops.writeFile(fifo.string(), "x", 0644));
  auto missing = ops.readFile((tmp.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(core::kErrNotExist));

  EXPECT_TRUE(ops.statPath(link.string()));
  EXPECT_FALSE(ops.statPath((tmp.path() / "missing").string()));
}

// Entries are looked at and removed one at a time, a link as the link: a
// directory is neither removed nor entered, and what a link points to stays.
TEST(SystemOps, EntriesAreSeenAndRemovedWithoutFollowingALink) {
  veltra::testing::TempDir tmp;
  const HostOps& ops = SystemOps();
  const fs::path dir = tmp.path() / "dir", file = tmp.path() / "file", link = tmp.path() / "link";
  Write(dir / "keep", "keep");
  Write(file, "elf");
  ::chmod(file.c_str(), 0750);
  fs::create_directory_symlink(dir, link);

  struct Case {
    fs::path path;
    Entry::Kind kind;
  } cases[] = {{dir, Entry::Kind::kDir}, {file, Entry::Kind::kFile}, {link, Entry::Kind::kLink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto e = ops.lstatPath(c.path.string());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->uid, ::geteuid());
  }
  EXPECT_EQ(ops.lstatPath(file.string())->mode, 0750u);
  EXPECT_EQ(ops.readLink(link.string()).value_or(""), dir.string());
  EXPECT_FALSE(ops.readLink(file.string()));
  auto missing = ops.lstatPath((tmp.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(core::kErrNotExist));

  ASSERT_TRUE(ops.removeEntry(link.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  auto d = ops.removeEntry(dir.string());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "unlink " + dir.string() + ": is a directory");
  EXPECT_EQ(ReadFile(dir / "keep"), "keep");
  ASSERT_TRUE(ops.removeEntry(file.string()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(ops.removeEntry(file.string())) << "already gone";
}

// An entry removed along its folders is reached from "/" through exactly
// the folders its path names, and only while it is the entry found: one
// folder swapped for a link since, or another file in its place, is an
// error and what stands there stays; a link at the end goes as the link.
TEST(SystemOps, AnEntryIsRemovedAlongTheFoldersItsPathNames) {
  veltra::testing::TempDir tmp;
  const HostOps& ops = SystemOps();
  const fs::path base = fs::canonical(tmp.path());
  const fs::path app = base / "app", other = base / "other";
  const std::string program = (app / "bin" / "veltra-vpn-1.0").string();
  auto found = [&](const std::string& p) {
    auto e = ops.lstatPath(p);
    EXPECT_TRUE(e) << p;
    return e ? *e : Entry{};
  };
  Write(program, "elf");
  Write(other / "bin" / "veltra-vpn-1.0", "another's");

  const Entry first = found(program);
  ASSERT_TRUE(ops.removeAlong(program, first));
  EXPECT_FALSE(fs::exists(fs::symlink_status(program)));
  EXPECT_TRUE(ops.removeAlong(program, first)) << "already gone";
  EXPECT_TRUE(ops.removeAlong((base / "gone" / "veltra-vpn").string(), first)) << "its folder gone";

  Write(program, "elf");
  const Entry second = found(program);
  const std::string replacement = program + ".new";
  Write(replacement, "another's");
  fs::rename(replacement, program);
  auto replaced = ops.removeAlong(program, second);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(), program + ": another file stands there since the plan was made");
  EXPECT_EQ(ReadFile(program), "another's");

  Write(program, "elf");
  const Entry third = found(program);
  fs::rename(app, base / "app.old");
  fs::create_directory_symlink(other, app);
  auto swapped = ops.removeAlong(program, third);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().Message(), "open " + app.string() + ": is a symbolic link (not followed)");
  EXPECT_EQ(ReadFile(other / "bin" / "veltra-vpn-1.0"), "another's");
  EXPECT_EQ(ReadFile(base / "app.old" / "bin" / "veltra-vpn-1.0"), "elf");

  const fs::path link = other / "bin" / "link";
  fs::create_symlink(other / "bin" / "veltra-vpn-1.0", link);
  ASSERT_TRUE(ops.removeAlong(link.string(), found(link.string())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(ReadFile(other / "bin" / "veltra-vpn-1.0"), "another's");

  EXPECT_FALSE(ops.removeAlong((other / "bin").string(), found((other / "bin").string()))) << "a directory";
  EXPECT_TRUE(fs::is_directory(other / "bin"));
  for (const std::string& bad :
       {std::string("relative/veltra-vpn"), (other / ".." / "other" / "bin" / "link").string(), std::string("/")}) {
    auto r = ops.removeAlong(bad, first);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "remove " + bad + ": not a plain absolute path");
  }
}

// The running program is known by its file, whatever name ran it.
TEST(SystemOps, TheRunningProgramIsItsOwnFile) {
  auto self = SystemOps().runningProgram();
  ASSERT_TRUE(self);
  auto exe = SystemOps().lstatPath(fs::canonical("/proc/self/exe").string());
  ASSERT_TRUE(exe);
  EXPECT_EQ(self->dev, exe->dev);
  EXPECT_EQ(self->ino, exe->ino);
  auto other = SystemOps().lstatPath("/bin/sh");
  ASSERT_TRUE(other);
  EXPECT_FALSE(self->dev == other->dev && self->ino == other->ino);
}

TEST(SystemOps, CommandsAndTheirOutput) {
  const HostOps& ops = SystemOps();
  EXPECT_TRUE(ops.lookPath("sh"));
  EXPECT_FALSE(ops.lookPath("no-such-program-here"));
  EXPECT_TRUE(ops.runQuiet({"sh", "-c", "echo out; echo err >&2"}));
  EXPECT_FALSE(ops.runQuiet({"sh", "-c", "exit 3"}));
  EXPECT_EQ(ops.runOutput({"sh", "-c", "printf installed; printf ' warn' >&2"}).value_or(""), "installed warn");
  EXPECT_FALSE(ops.runOutput({"sh", "-c", "echo x; exit 1"}));
}

}  // namespace
}  // namespace veltra::uninstall
