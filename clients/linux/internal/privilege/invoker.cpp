#include "privilege/invoker.h"

namespace veltra::privilege {
namespace {

User FromEntry(const UserEntry& e) { return User{e.name, std::to_string(e.uid), std::to_string(e.gid), e.home}; }

std::string Env(const Host& h, const char* name) { return h.getenv(name).value_or(""); }

// Names that select an entry; "root" itself never counts as an invoker.
std::optional<UserEntry> ByName(const Host& h, const std::string& name) {
  if (name.empty() || name == "root") return std::nullopt;
  return h.user_by_name(name);
}

std::optional<UserEntry> ByID(const Host& h, const std::string& text) {
  if (text.empty() || text == "0") return std::nullopt;
  auto id = ParseID(text);
  if (!id) return std::nullopt;
  return h.user_by_id(*id);
}

}  // namespace

std::optional<core::Owner> User::Ids() const {
  auto u = ParseID(UID);
  auto g = ParseID(GID);
  if (!u || !g) return std::nullopt;
  return core::Owner{*u, *g};
}

std::optional<User> InvokingUser(const Host& h) {
  if (h.euid() != 0) return std::nullopt;

  const std::string sudo_user = Env(h, "SUDO_USER");
  if (!sudo_user.empty() && sudo_user != "root") {
    if (auto e = ByName(h, sudo_user)) return FromEntry(*e);
    // The name may be missing from this database (a renamed account); the
    // uid sudo recorded still identifies the entry.
    if (auto e = ByID(h, Env(h, "SUDO_UID"))) return FromEntry(*e);
  }
  if (auto e = ByName(h, Env(h, "DOAS_USER"))) return FromEntry(*e);
  if (auto e = ByID(h, Env(h, "PKEXEC_UID"))) return FromEntry(*e);
  return std::nullopt;
}

std::optional<User> InvokingUser() { return InvokingUser(*CurrentHost()); }

}  // namespace veltra::privilege
