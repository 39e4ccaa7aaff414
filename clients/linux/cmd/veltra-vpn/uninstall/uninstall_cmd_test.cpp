/*
 * Checks the option parser, the usage text, the plan text and the install label without removing
 * anything: plans are filled in by hand and only passed to the functions that turn them into text.
 * The usage and plan tests compare whole strings, so they run on a fixture that switches colour
 * off. The parser and label tests walk tables of cases and need no fixture.
 */
#include <gtest/gtest.h>

#include "ui/color.h"
#include "veltra-vpn/uninstall/options.h"
#include "veltra-vpn/uninstall/view.h"

namespace veltra::cmd {
namespace {

// The colour switch outlives a single test, so each test on this fixture puts back the value it
// found.
class UninstallText : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetColorEnabled(false); }
  void TearDown() override { ui::SetColorEnabled(was_); }

 private:
  // Read while the fixture is constructed, which gtest does before SetUp; read any later, it would
  // hold the false set there and TearDown would leave colour off.
  bool was_ = ui::ColorEnabled();
};

TEST(UninstallOptions, ReadInOrder) {
  using O = UninstallOptions;
  // The values in O{...} follow the field order help, yes, purge, dry_run, so O{false, true, true,
  // true} is everything but help. Four bools convert silently: reordering the struct's fields
  // changes what these rows mean without a compile error.
  struct Case {
    Args args;
    std::optional<O> want;  // nullopt: the unknown word's error
    std::string error;
  } cases[] = {
      {{"uninstall"}, O{}, ""},
      {{"uninstall", "-y", "--purge", "--dry-run"}, O{false, true, true, true}, ""},
      {{"uninstall", "--yes", "--yes"}, O{false, true, false, false}, ""},
      {{"uninstall", "--yes", "-h"}, O{true, true, false, false}, ""},
      {{"uninstall", "--help", "--bogus"}, O{true, false, false, false}, ""},  // nothing after help is read
      {{"uninstall", "--bogus", "-h"},
       std::nullopt,
       "Unknown flag \"--bogus\" for uninstall (see: veltra-vpn uninstall --help)"},
      {{"uninstall", "now"}, std::nullopt, "Unknown flag \"now\" for uninstall (see: veltra-vpn uninstall --help)"},
      {{"uninstall", "-Y"}, std::nullopt, "Unknown flag \"-Y\" for uninstall (see: veltra-vpn uninstall --help)"},
      {{"uninstall", "--purge=yes"},
       std::nullopt,
       "Unknown flag \"--purge=yes\" for uninstall (see: veltra-vpn uninstall --help)"},
      {{"uninstall", "\x1b[2J"},
       std::nullopt,
       "Unknown flag \"\\x1b[2J\" for uninstall (see: veltra-vpn uninstall --help)"},
  };
  for (const auto& c : cases) {
    auto got = parseUninstallOptions(c.args);
    if (c.want) {
      // ASSERT leaves the test at the first failure, so *got is not read when it holds an error;
      // later rows are then not run.
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST_F(UninstallText, UsageText) {
  EXPECT_EQ(uninstallUsageText(),
            "\n"
            "Usage veltra-vpn uninstall [options]\n"
            "\n"
            "  Removes Veltra VPN however it was installed: the deb, rpm or pacman\n"
            "  package, the tarball installer, or a binary copied by hand. It tears\n"
            "  the tunnel and kill switch down first and asks for root by itself.\n"
            "\n"
            "Options\n"
            "  --purge       Also delete your sign-in and settings (~/.config/veltra-vpn)\n"
            "  --yes, -y     Do not ask for confirmation\n"
            "  --dry-run     Show what would be removed and stop (needs no root)\n"
            "\n");
}

TEST_F(UninstallText, PlanText) {
  uninstall::Plan p;
  p.Method = "package";
  p.Family = "rpm";
  p.Command = {"dnf", "remove", "-y", "veltra-vpn"};
  // The second path carries an escape and a bell byte. The plan must drop both and keep the
  // printable rest, so the terminal shows "]0;xveltra-vpn" and does not act on the sequence.
  p.Files = {"/etc/veltra-vpn", "/home/ann/bin/\x1b]0;x\x07veltra-vpn"};
  p.Notes = {"the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)"};
  EXPECT_EQ(uninstallPlanText(p),
            "\n"
            "  Uninstall Veltra VPN\n"
            "  Installed by the rpm package\n"
            "\n"
            "  - run: dnf remove -y veltra-vpn\n"
            "  - delete /etc/veltra-vpn\n"
            "  - delete /home/ann/bin/]0;xveltra-vpn\n"
            "\n"
            "  Your sign-in and settings are kept (add --purge to remove them too).\n"
            "  Note: the Veltra repository signing key stays in the rpm keyring (rpm -qa 'gpg-pubkey*' lists it)\n"
            "\n");

  // The same plan is reused with Family still "rpm": with Method "absent" the label must ignore
  // it. Purge takes away the line about kept settings, and the empty Command takes away the "run:"
  // line.
  p.Purge = true;
  p.Notes = {"settings belonging to other user accounts are left alone"};
  p.Command.clear();
  p.Files = {"/run/veltra-vpn.status"};
  p.Method = "absent";
  EXPECT_EQ(uninstallPlanText(p),
            "\n"
            "  Uninstall Veltra VPN\n"
            "  Installed by nothing — only leftovers were found\n"
            "\n"
            "  - delete /run/veltra-vpn.status\n"
            "\n"
            "  Note: settings belonging to other user accounts are left alone\n"
            "\n");
}

// Only the "package" row has a family, which becomes part of its label; an empty method reads the
// same as "absent".
TEST(UninstallView, InstalledByLabel) {
  struct Case {
    std::string method, family, want;
  } cases[] = {
      {"manual", "", "a binary copied by hand"},       {"package", "pacman", "the pacman package"},
      {"tarball", "", "the tarball installer"},        {"absent", "", "nothing — only leftovers were found"},
      {"", "", "nothing — only leftovers were found"},
  };
  for (const auto& c : cases) {
    uninstall::Plan p;
    p.Method = c.method;
    p.Family = c.family;
    EXPECT_EQ(installedByLabel(p), c.want);
  }
}

}  // namespace
}  // namespace veltra::cmd
