// Host-level checks that need root: the real status path (inside a private
// mount namespace with its own /run), rights checks without the test seams,
// and the interface test inside a private network namespace.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/process.h"
#include "testing/support/support.h"
#include "tunnel/connect_lock.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_dir.h"
#include "tunnel/runtime_state/runtime_state.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;

// A child's exit status is its result: 0 passed, anything else names the
// failed step.
using veltra::testing::InChild;

constexpr uid_t kNobody = 65534;

// A private /run (and so /var/run), so the host's own files are never
// touched; the caller is a forked child.
bool PrivateRun() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
}

bool DropToNobody() { return setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0; }

TEST(StatusFileRoot, RealPathIsReplacedAtomicallyAndReadableByAnyone) {
  VELTRA_REQUIRE_ROOT();
  EXPECT_EQ(InChild([] {
              if (!PrivateRun()) return 1;
              umask(077);
              UpdatePublicStatus([](PublicStatus& s) {
                s.interface = "veltravpn0";
                s.server_id = "de-fra-01";
              });
              struct stat st {};
              if (stat("/run/veltra-vpn.status", &st) != 0) return 4;
              if ((st.st_mode & 07777) != 0644 || st.st_uid != 0) return 5;
              for (const auto& e : fs::directory_iterator("/run")) {
                if (e.path().filename().string().starts_with(".status-")) return 6;
              }
              // Any user reads it, and cannot change it.
              int rc = InChild([] {
                if (!DropToNobody()) return 1;
                auto s = ReadPublicStatus();
                if (!s || s->server_id != "de-fra-01" || s->interface != "veltravpn0") return 2;
                UpdatePublicStatus([](PublicStatus& p) { p.server_id = "changed"; });
                ClearPublicStatus();
                return 0;
              });
              if (rc != 0) return 10 + rc;
              auto s = ReadPublicStatus();
              if (!s || s->server_id != "de-fra-01") return 7;
              ClearPublicStatus();
              if (fs::exists("/run/veltra-vpn.status")) return 8;
              return 0;
            }),
            0);
}

TEST(RuntimeDirRoot, RootUsesVarRunWhateverTheEnvironment) {
  VELTRA_REQUIRE_ROOT();
  EXPECT_EQ(InChild([] {
              if (!PrivateRun()) return 1;
              setenv("XDG_RUNTIME_DIR", "/tmp", 1);
              if (getConfigDir() != "/var/run/veltra-vpn") return 2;
              umask(0);
              prctl(PR_SET_NAME, "veltra-vpn");
              if (!AcquireConnectLock()) return 3;
              if (!saveState(connectionState{.connection_id = "c1", .pid = getpid()})) return 4;
              struct stat st {};
              if (stat("/run/veltra-vpn", &st) != 0 || (st.st_mode & 07777) != 0700) return 5;
              for (const char* f : {"/run/veltra-vpn/state.json", "/run/veltra-vpn/connect.lock"}) {
                if (stat(f, &st) != 0 || (st.st_mode & 07777) != 0600) return 6;
              }
              if (OwnerPID() != getpid()) return 7;
              if (LoadPersistedConnectionID() != "c1") return 8;
              return 0;
            }),
            0);
}

TEST(ConnectLockRoot, UnusableLockFileIsAnErrorForAnOrdinaryUser) {
  VELTRA_REQUIRE_ROOT();
  testing::TempDir tmp;
  const std::string dir = (tmp.path() / "veltra-vpn").string();
  fs::create_directories(dir);
  chmod(tmp.path().c_str(), 0755);
  chmod(dir.c_str(), 0700);  // root's directory: nobody cannot create the lock
  EXPECT_EQ(InChild([&] {
              if (!DropToNobody()) return 1;
              SetRuntimeDirForTesting(dir);
              auto st = AcquireConnectLock();
              if (st) return 2;  // must not go on as a second owner
              if (st.error().Is(kErrConnectLockHeld)) return 3;
              return 0;
            }),
            0);
}

TEST(InterfaceRoot, ExistingInterfaceCountsEvenWhenDown) {
  VELTRA_REQUIRE_ROOT();
  VELTRA_REQUIRE_TOOL("ip");
  EXPECT_EQ(InChild([] {
              // A private network namespace: the host's interfaces are never
              // looked at or changed, and the dummy link vanishes with it.
              if (unshare(CLONE_NEWNET) != 0) return 1;
              if (InterfaceUp()) return 2;
              // veth rather than dummy: the dummy module is not always there.
              auto add = core::Run(
                  {"ip", "link", "add", std::string(kInterfaceName), "type", "veth", "peer", "name", "vt-peer0"});
              if (!add || add->exit_code != 0) return 3;
              if (!InterfaceUp()) return 4;  // created down
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace veltra::tunnel
