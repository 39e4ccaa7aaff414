#include "tunnel/padding.h"

namespace veltra::tunnel {

core::Status StartPadding(const std::string&) { return std::unexpected(core::Error(kErrPaddingUnavailable)); }

void StopPadding() {}

}  // namespace veltra::tunnel
