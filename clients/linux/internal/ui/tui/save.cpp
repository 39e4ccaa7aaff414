/*
 * Fails before calling the save effect when the model lacks settings or that effect.
 */
#include "ui/tui/save.h"

#include "ui/tui/state/model.h"

namespace veltra::tui {

core::Status saveSettings(model& m) {
  if (m.run.cfg == nullptr || !m.fx.save) return core::Fail(core::Errorf("no settings to save"));
  return m.fx.save(*m.run.cfg);
}

}  // namespace veltra::tui
