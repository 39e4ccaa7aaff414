// What a test run leaves on the machine when it is killed before its
// destructors run (ctest's timeout, a SIGKILL): its temporary folders and
// the accounts it made. Each records the process that made it, and a later
// run removes those whose maker is gone. ctest runs many test programs at
// once, so a leftover whose maker still runs is never touched.
//
//   /tmp/veltra-test-<pid>.<start>-XXXXXX   a TempDir
//   comment field "veltra-test <pid>.<start>"   a ThrowawayUser
//
// A comment is only a claim, and any user may write their own (chfn): an
// account is removed only when it is also of the kind a test makes, a
// system account whose home is none or lies in a TempDir.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::testing {

// A process named by its pid and its start time (field 22 of
// /proc/<pid>/stat, clock ticks after boot): a pid alone cannot tell the
// maker from a later process that was given the same number.
struct Owner {
  pid_t pid = 0;
  unsigned long long start = 0;

  // The running process `pid` as /proc shows it, or nothing when it is gone.
  static std::optional<Owner> Of(pid_t pid);
  // This process. Read from /proc/self, so that the pid is the one a sweep
  // finds under /proc even from inside a PID namespace of another's.
  static Owner Self();
  // "<pid>.<start>", as folder names and account comments carry it; Parse
  // reads it back (nothing for text that is not one).
  std::string Stamp() const;
  static std::optional<Owner> Parse(std::string_view stamp);

  // True while this very process runs (a zombie still counts: its pid is
  // not free for another yet).
  bool Alive() const;
};

// The comment field of an account made by a test of `owner`.
std::string OwnerComment(const Owner& owner);

// Removes the temporary folders of test runs that are gone; folders that
// record no owner are left alone.
void RemoveLeftoverFolders();
// Whether `account` is of the kind ThrowawayUser makes: its uid in the
// range useradd gives system accounts, and its home none (empty, or
// nothing there) or a folder inside a TempDir. Whatever its comment says.
bool OfTheHarnessKind(const passwd& account);

struct LeftoverUsers {
  std::vector<std::string> removed;
  // Those whose comment names a gone run but are not of the harness's kind.
  std::vector<std::string> kept;
};
// Removes the accounts of test runs that are gone (root only; does nothing
// for anyone else), with whatever they still run. An account whose comment
// names a gone run but that is not of the harness's kind is left as it is
// and named on standard error.
LeftoverUsers RemoveLeftoverUsers();

}  // namespace veltra::testing
