// Stand-ins for the split-tunnel page and the recovery-phrase and
// account-recovery flows. Each definition here goes when the file that owns
// it lands; the stand-ins keep the program whole meanwhile.
#include <string>

#include "ui/tui/keys.h"
#include "ui/tui/model.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay_ops.h"
#include "ui/tui/theme.h"
#include "ui/tui/views.h"

namespace veltra::tui {

loop::Cmd phraseForm(model&) { return notice("the recovery phrase is not available here yet", noticeLevel::info); }
loop::Cmd recoverForm(model&) { return notice("account recovery is not available here yet", noticeLevel::info); }

}  // namespace veltra::tui
