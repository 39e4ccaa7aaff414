/*
 * Runs the file helpers against real directories, links and FIFOs, and checks both the returned
 * result and what is left on disk. Expected error texts are mostly written out here, so rewording
 * a message in the library breaks these tests. Modes are compared under a umask that the test sets
 * itself where it matters, because the umask would otherwise change the outcome. The umask belongs
 * to the whole process, so it is changed through a scope object that puts it back. Cases that hand
 * files to another user need root.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/support/support.h"

namespace veltra::core {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type:
// st_mode 0100640 gives 0640. If lstat fails, the zeroed struct makes the result 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the next line runs.
void Put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Sets the umask for one scope.
struct Umask {
  // umask returns the mask it replaces, so one call both sets the new one and saves the old.
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
  mode_t old;
};

// Directory order is unspecified, so the names are sorted to compare with a literal list. Names
// starting with a dot are included, which is how a leftover temporary would show up.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MkdirPrivate, CreatesMissingComponentsPrivateWhateverTheUmask) {
  veltra::testing::TempDir tmp;
  fs::create_directory(tmp.path() / "open");
  fs::permissions(tmp.path() / "open", fs::perms(0755));
  // Under this mask a plain mkdir with 0700 gives 0700 & ~0777 = 0, so the 0700 expected below
  // shows that the mode is set apart from the mkdir.
  Umask u(0777);
  // The "." and the doubled slash add no component: the directories made are a, a/b and a/b/c.
  ASSERT_TRUE(MkdirPrivate((tmp.path() / "open/a/./b//c").string()));
  EXPECT_EQ(ModeOf(tmp.path() / "open"), 0755u);  // existing directories keep their mode
  EXPECT_EQ(ModeOf(tmp.path() / "open/a"), 0700u);
  EXPECT_EQ(ModeOf(tmp.path() / "open/a/b/c"), 0700u);
  EXPECT_TRUE(MkdirPrivate((tmp.path() / "open/a/b/c").string()));  // idempotent
  EXPECT_TRUE(OpenDirNoFollow((tmp.path() / "open/a/b").string()));
}

TEST(MkdirPrivate, RefusesSymbolicLinksAndFilesOnTheWay) {
  veltra::testing::TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  Put(tmp.path() / "file", "x");
  struct Case {
    std::string rel, want_suffix;
  };
  // The link is tried both on the way and as the last part. Only the end of the message is
  // compared, since the front holds the temporary directory's path.
  const Case cases[] = {
      {"link/sub", "/link: is a symbolic link (not followed)"},
      {"link", "/link: is a symbolic link (not followed)"},
      {"file/sub", "/file: not a directory"},
  };
  for (const auto& c : cases) {
    auto r = MkdirPrivate((tmp.path() / c.rel).string());
    ASSERT_FALSE(r) << c.rel;
    EXPECT_TRUE(r.error().Message().ends_with(c.want_suffix)) << r.error().Message();
    EXPECT_FALSE(OpenDirNoFollow((tmp.path() / c.rel).string())) << c.rel;
  }
  // Had the link been followed, "link/sub" would have been made here.
  EXPECT_FALSE(fs::exists(tmp.path() / "real/sub"));
}

TEST(MkdirPrivate, HandsNewDirectoriesToTheOwner) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir tmp;
  ASSERT_TRUE(MkdirPrivate((tmp.path() / "x/y").string(), Owner{65534, 65534}));
  // The parent made on the way must be handed over too, not just the last directory.
  for (auto rel : {"x", "x/y"}) {
    struct stat st {};
    ASSERT_EQ(stat((tmp.path() / rel).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// Unlike MkdirPrivate, existing parts are taken as they are, links to
// directories included; new ones get the mode asked for.
TEST(MakeDirs, MakesWhatIsMissingAndNamesThePartThatFails) {
  veltra::testing::TempDir tmp;
  // With no umask the modes on disk are exactly those asked for; a mask of 077 would turn 0750
  // into 0700.
  Umask none(0);
  fs::create_directory(tmp.path() / "real");
  fs::permissions(tmp.path() / "real", fs::perms(0755));
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  Put(tmp.path() / "file", "x");

  // The link is passed through, so the new directories appear under "real", whose own mode stays
  // as it was.
  ASSERT_TRUE(MakeDirs((tmp.path() / "link/a/b").string(), 0750));
  EXPECT_EQ(ModeOf(tmp.path() / "real"), 0755u);
  EXPECT_EQ(ModeOf(tmp.path() / "real/a"), 0750u);
  EXPECT_EQ(ModeOf(tmp.path() / "real/a/b"), 0750u);
  EXPECT_TRUE(MakeDirs((tmp.path() / "link/a/b").string(), 0750));

  auto under_file = MakeDirs((tmp.path() / "file/x/y").string(), 0700);
  ASSERT_FALSE(under_file);
  // "file" exists and is passed over, so the part named is the first one that cannot be made,
  // file/x, and not the whole path.
  EXPECT_EQ(under_file.error().Message(), "mkdir " + (tmp.path() / "file/x").string() + ": not a directory");
  fs::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
  auto through_dangling = MakeDirs((tmp.path() / "dangling/x").string(), 0700);
  ASSERT_FALSE(through_dangling);
  EXPECT_TRUE(through_dangling.error().Is(kErrNotExist)) << through_dangling.error().Message();
}

TEST(Paths, DirOfAndJoinPath) {
  const struct {
    std::string_view path, dir;
  } dirs[] = {{"name", "."}, {"", "."}, {"/", "/"}, {"/x", "/"}, {"/a/b", "/a"}, {"a/b/", "a/b"}, {"./x", "."}};
  for (const auto& c : dirs) EXPECT_EQ(DirOf(c.path), c.dir) << c.path;

  // An empty directory still gets its slash, so "" and "x" give the absolute "/x"; the current
  // directory has to be given as ".", which is what DirOf returns for a bare name.
  const struct {
    std::string_view dir, name, joined;
  } joins[] = {{"/", "x", "/x"}, {"/a", "x", "/a/x"}, {"/a/", "x", "/a/x"}, {".", "x", "./x"}, {"", "x", "/x"}};
  for (const auto& c : joins) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

TEST(ReadFileNoFollow, ReadsFilesAndRefusesEverythingElse) {
  veltra::testing::TempDir tmp;
  Put(tmp.path() / "f", "hello");
  fs::create_symlink(tmp.path() / "f", tmp.path() / "l");
  // Nobody writes to this FIFO, so a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  Put(tmp.path() / "big", std::string(100, 'x'));

  auto ok = ReadFileNoFollow((tmp.path() / "f").string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "hello");
  // The limit is inclusive: 100 bytes pass with a cap of 100 and fail with 99 in the table below.
  EXPECT_TRUE(ReadFileNoFollow((tmp.path() / "big").string(), 100));

  auto missing = ReadFileNoFollow((tmp.path() / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrNotExist));
  EXPECT_EQ(missing.error().Message(), "open " + (tmp.path() / "none").string() + ": no such file or directory");

  // The first element names std::pair so that the list's type can be deduced; the bare braces
  // after it convert to that type.
  for (auto [rel, cap] : {std::pair{"l", size_t{1} << 20}, {"fifo", 1 << 20}, {".", 1 << 20}, {"big", 99}}) {
    auto r = ReadFileNoFollow((tmp.path() / rel).string(), cap);
    ASSERT_FALSE(r) << rel;
    // A refused file must not look like a missing one to callers that treat the two differently.
    EXPECT_FALSE(r.error().Is(kErrNotExist)) << rel;
  }

  // ReadRegularFile follows the link and refuses the rest alike.
  auto linked = ReadRegularFile((tmp.path() / "l").string(), 5);
  ASSERT_TRUE(linked) << linked.error().Message();
  EXPECT_EQ(*linked, "hello");
  for (auto [rel, cap] : {std::pair{"fifo", size_t{1} << 20}, {".", 1 << 20}, {"big", 99}}) {
    auto r = ReadRegularFile((tmp.path() / rel).string(), cap);
    ASSERT_FALSE(r) << rel;
    // rel is a char pointer, so it is wrapped to compare text and not addresses.
    EXPECT_EQ(r.error().Is(kErrTooLarge), std::string_view(rel) == "big") << rel;
  }
}

// What is no regular file is never opened for reading, not even without
// blocking: the open of a device can act. inotify reports every open of
// the FIFO, and none of the look before it.
TEST(ReadFileNoFollow, NeverOpensWhatIsNoRegularFile) {
  veltra::testing::TempDir tmp;
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, tmp.path() / "l");
  // Non-blocking, so that reading an empty queue returns an error at once and opened() gives
  // false.
  Fd events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(events);
  // The watch is on the FIFO itself, so an open that arrives through the link is reported too.
  ASSERT_GE(inotify_add_watch(events.get(), fifo.c_str(), IN_OPEN), 0);
  // Reading also takes the events off the queue, so a later call reports new opens.
  auto opened = [&] {
    char buf[4096];
    return ::read(events.get(), buf, sizeof buf) > 0;
  };
  struct {
    const char* what;
    fs::path path;
    Result<std::string> (*read)(const std::string&, size_t);
  } cases[] = {
      {"a FIFO", fifo, &ReadFileNoFollow},
      {"a FIFO, links followed", fifo, &ReadRegularFile},
      {"a link to a FIFO, followed", tmp.path() / "l", &ReadRegularFile},
  };
  for (const auto& c : cases) {
    auto r = c.read(c.path.string(), 1 << 20);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), "read " + c.path.string() + ": not a regular file") << c.what;
    EXPECT_FALSE(opened()) << c.what;
  }
  // The control: without an open that is reported, the silence above would prove nothing.
  // O_NONBLOCK keeps the open from waiting for a writer.
  Fd fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_TRUE(opened()) << "an open is seen";
}

TEST(WriteFileAtomic, WritesExactModeAndReplacesWithoutFollowing) {
  veltra::testing::TempDir tmp;
  auto target = tmp.path() / "state.json";
  // The second round runs under a mask that would strip every permission bit, and replaces the
  // file left by the first.
  for (mode_t mask : {mode_t{0}, mode_t{0777}}) {
    Umask u(mask);
    ASSERT_TRUE(WriteFileAtomic(target.string(), "one", 0640));
    EXPECT_EQ(ModeOf(target), 0640u);
    // The default 0600 wins over the 0640 of the file being replaced: the mode comes from the
    // call, not from the old file.
    ASSERT_TRUE(WriteFileAtomic(target.string(), "two"));
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(*ReadFileNoFollow(target.string()), "two");
  }
  // A symbolic link at the path is replaced, its target left alone.
  Put(tmp.path() / "victim", "keep");
  fs::create_symlink(tmp.path() / "victim", tmp.path() / "link");
  ASSERT_TRUE(WriteFileAtomic((tmp.path() / "link").string(), "new"));
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "link"));
  EXPECT_EQ(*ReadFileNoFollow((tmp.path() / "victim").string()), "keep");
  EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"link", "state.json", "victim"}));
}

TEST(WriteFileAtomic, RefusesADirectoryThatIsALink) {
  veltra::testing::TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "linked");
  auto r = WriteFileAtomic((tmp.path() / "linked/state.json").string(), "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + (tmp.path() / "linked").string() + ": is a symbolic link (not followed)");
  EXPECT_TRUE(fs::is_empty(tmp.path() / "real"));
  // A link above the directory is the system's to make, and is followed.
  fs::create_directory(tmp.path() / "real/sub");
  EXPECT_TRUE(WriteFileAtomic((tmp.path() / "linked/sub/state.json").string(), "data"));
  EXPECT_EQ(*ReadFileNoFollow((tmp.path() / "real/sub/state.json").string()), "data");
}

TEST(WriteFileAtomic, FailureLeavesTheOldStateAndNoTemporaryFile) {
  veltra::testing::TempDir tmp;
  fs::create_directory(tmp.path() / "dir");
  Put(tmp.path() / "dir/inside", "x");
  // The rename is the last step that can fail here, after the temporary was written, so this
  // exercises its removal.
  auto over_dir = WriteFileAtomic((tmp.path() / "dir").string(), "data");  // rename over a directory fails
  ASSERT_FALSE(over_dir);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "dir"));
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"dir"});

  auto no_dir = WriteFileAtomic((tmp.path() / "missing/f").string(), "data");
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().Is(kErrNotExist));
  EXPECT_FALSE(WriteFileAtomic((tmp.path() / "..").string(), "data"));
}

// A failed rename names the temporary it removed: the default one, or one
// with the caller's prefix.
TEST(WriteFileAtomic, TheTemporaryTakesTheCallersPrefix) {
  veltra::testing::TempDir tmp;
  const fs::path target = tmp.path() / "status";
  // A directory in the target's place makes the rename fail, and the error is where the
  // temporary's name can be seen.
  fs::create_directory(target);
  for (const auto& [prefix, want] : {std::pair{"", "/.status.tmp-"}, std::pair{".status-", "/.status-"}}) {
    SCOPED_TRACE(prefix);
    auto r = WriteFileAtomic(target.string(), "data", 0644, std::nullopt, prefix);
    ASSERT_FALSE(r);
    // The search stops at the prefix because the suffix is random.
    EXPECT_NE(r.error().Message().find(fmt::format("rename {}{}", tmp.path().string(), want)), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"status"});
  }
}

TEST(WriteFileAtomic, HandsTheFileToTheOwner) {
  VELTRA_REQUIRE_ROOT();
  veltra::testing::TempDir tmp;
  auto target = tmp.path() / "f";
  ASSERT_TRUE(WriteFileAtomic(target.string(), "x", 0644, Owner{65534, 65534}));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  // The mode asked for must survive the change of owner.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Fd, ClosesOnDestructionAndMove) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd a(raw);
    Fd b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
  }
  // The test opens nothing after the scope ends, so the number has not been reused and fcntl fails
  // on a closed descriptor.
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace veltra::core
