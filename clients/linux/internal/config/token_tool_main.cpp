// A small program for the keyring tests: saves, loads and refreshes the
// token file as whoever runs it (a user, or root through sudo's variables).
//   token_tool save ACCESS REFRESH | load | refresh ACCESS REFRESH | probe-machine-id
#include <cstdio>
#include <string>

#include "config/owner.h"
#include "config/private_dir.h"
#include "config/seal.h"
#include "config/token_key.h"
#include "config/tokens.h"
#include "core/console.h"
#include "core/openssl.h"

using namespace veltra;

namespace {

int Report(const core::Error& e) {
  core::Errf("token_tool: {}\n", e.Message());
  return 1;
}

// Whether a key without any keyring secret opens the file.
int ProbeMachineID() {
  auto host = privilege::CurrentHost();
  auto owner = config::Owner(*host);
  auto dir = config::PrivateDir::Open(owner, *host);
  if (!dir) return Report(dir.error());
  auto sealed = dir->ReadFile("tokens.enc", 1 << 20);
  if (!sealed) return Report(sealed.error());
  for (uint32_t t : {3u, 1u}) {
    auto key = config::DeriveKey({t, false}, owner, *host);
    if (key && config::DecryptAESGCM(key->span(), *sealed)) {
      core::Out("opens\n");
      return 0;
    }
  }
  core::Out("closed\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::LoadSystemOpenSSLConfig();
  const std::string cmd = argc > 1 ? argv[1] : "";
  if ((cmd == "save" || cmd == "refresh") && argc == 4) {
    if (cmd == "refresh") {
      auto lock = config::LockTokens();
      if (!lock) return Report(lock.error());
      auto old = config::LoadTokens();
      if (!old) return Report(old.error());
      core::Outf("{} {}\n", old->AccessToken, old->RefreshToken);
      if (auto st = config::SaveTokens({argv[2], argv[3]}); !st) return Report(st.error());
      return 0;
    }
    if (auto st = config::SaveTokens({argv[2], argv[3]}); !st) return Report(st.error());
    return 0;
  }
  if (cmd == "load" && argc == 2) {
    auto t = config::LoadTokens();
    if (!t) return Report(t.error());
    core::Outf("{} {}\n", t->AccessToken, t->RefreshToken);
    return 0;
  }
  if (cmd == "probe-machine-id" && argc == 2) return ProbeMachineID();
  core::Err("usage: token_tool save A R | load | refresh A R | probe-machine-id\n");
  return 2;
}
