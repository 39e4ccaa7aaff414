#include "ui/tui/save.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

core::Status saveSettings(model& m) {
  if (m.cfg == nullptr || !m.save) return core::Fail(core::Errorf("no settings to save"));
  return m.save(*m.cfg);
}

}  // namespace veltra::tui
