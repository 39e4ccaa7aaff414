#include "startup.h"

#include <functional>

#include "services.h"
#include "ui/caps.h"
#include "ui/color.h"
#include "ui/restore.h"

namespace veltra::cmd {

namespace {
std::function<void()> g_release_guard;
}

void startUp() {
  // The first Current of the process: the capabilities describe the
  // terminal as it was at start.
  ui::SetColorEnabled(ui::Current().color);
  ui::SetColorProfile(ui::DetectColorProfile());
  g_release_guard = ui::Guard();
  startServices();
}

void releaseGuard() {
  if (g_release_guard) g_release_guard();
}

}  // namespace veltra::cmd
