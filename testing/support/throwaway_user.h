// A system account that a test makes for itself and removes after it, for
// runs as an ordinary user (runuser, setpriv, a fake sudo's invoking user).
// Its comment field records the test process that made it, so that an
// account left by a run killed before its destructor is removed by a later
// one (leftovers.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace veltra::testing {

class ThrowawayUser {
 public:
  ThrowawayUser() = default;
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  // useradd --system --user-group --no-create-home for `name`, with this
  // home (none given: useradd's default, never created) and shell. Accounts
  // of gone test runs are removed first, which also frees a name built
  // from a pid that a gone run had. "" once the account exists, else what
  // went wrong.
  [[nodiscard]] std::string Make(const std::string& name, const std::filesystem::path& home = {},
                                 const std::string& shell = "/usr/sbin/nologin");
  // Removes the account now (see RemoveUser); true once it is gone. The
  // destructor does the same for an account still there.
  bool Remove();

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // "name:name", for chown.
  std::string owner() const { return name_ + ":" + name_; }

 private:
  std::string name_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace veltra::testing
