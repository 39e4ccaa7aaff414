// Signs in to the account API the program was built against and keeps the
// tokens in the sealed token file of $HOME, as the app's sign-in does. Used
// by `scripts/demo.sh connect` against the local test service.
//   veltra-demo-signin EMAIL PASSWORD
#include <string>

#include "api/client.h"
#include "core/console.h"
#include "core/openssl.h"
#include "core/signals.h"

int main(int argc, char** argv) {
  using namespace veltra;
  core::LoadSystemOpenSSLConfig();
  core::InstallSignalHub();
  if (argc != 3) {
    core::Err("usage: veltra-demo-signin EMAIL PASSWORD\n");
    return 2;
  }
  api::Client client(api::ClientOptions::FromBuildSettings());
  auto r = client.Login(argv[1], argv[2]);
  if (!r) {
    core::Errf("sign-in: {}\n", r.error());
    return 1;
  }
  if (*r) {
    core::Err("sign-in: the account asks for a second factor\n");
    return 1;
  }
  core::Outf("Signed in as {}\n", argv[1]);
  return 0;
}
