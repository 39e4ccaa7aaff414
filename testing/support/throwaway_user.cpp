/*
 * Creates a system account with useradd and removes it again, at the latest in the destructor. A
 * flag records whether this object owns an account, so removal does nothing before a successful
 * creation or after a successful removal.
 */
#include "testing/support/throwaway_user.h"

#include <pwd.h>

#include <mutex>
#include <vector>

#include "core/process.h"
#include "testing/support/leftovers.h"
#include "testing/support/support.h"

namespace veltra::testing {

ThrowawayUser::~ThrowawayUser() { (void)Remove(); }

std::string ThrowawayUser::Make(const std::string& name, const std::filesystem::path& home, const std::string& shell) {
  static std::once_flag swept;
  std::call_once(swept, RemoveLeftoverUsers);
  std::vector<std::string> argv = {"useradd", "--system", "--user-group", "--no-create-home",
                                   "--shell", shell,      "--comment",    OwnerComment(Owner::Self())};
  if (!home.empty()) {
    argv.push_back("--home-dir");
    argv.push_back(home.string());
  }
  argv.push_back(name);
  auto r = core::Run(argv, {.combine_output = true});
  if (!r) return "useradd: " + r.error().Message();
  if (!r->Ok()) return "useradd " + name + ": exit " + std::to_string(r->exit_code) + ": " + r->out;
  // Recorded before the lookup, so that Remove still covers the account if the lookup fails.
  name_ = name;
  made_ = true;
  const passwd* pw = ::getpwnam(name.c_str());
  if (pw == nullptr) return "useradd " + name + ": no such account afterwards";
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  return "";
}

bool ThrowawayUser::Remove() {
  if (!made_) return true;
  if (!RemoveUser(name_)) return false;
  // Cleared only on success: after a failed removal, the destructor tries again.
  made_ = false;
  return true;
}

}  // namespace veltra::testing
