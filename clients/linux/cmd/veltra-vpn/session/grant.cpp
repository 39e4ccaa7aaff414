/*
 * Gives one view of two answer types by visiting the variant that holds the record. Getters other
 * than tunnelAddress hand back references into that record, so they are valid only while the Grant
 * lives and is not assigned over. A key written through the mutable presharedKey changes the
 * record itself, which wgConfig later passes to the builder for its kind.
 */
#include "veltra-vpn/session/grant.h"

#include "tunnel/wgconfig.h"

namespace veltra::cmd {

namespace {

// Both records name their shared fields alike, so one generic reader per
// field serves either kind.
template <class Answer, class Get>
decltype(auto) field(Answer& answer, Get get) {
  // The reference from the visitor must be passed on as it is: returning by value would copy the
  // string and leave the getters with a dangling reference.
  return std::visit(get, answer);
}

}  // namespace

const std::string& Grant::connectionID() const {
  return field(answer_, [](auto& r) -> auto& { return r.ConnectionID; });
}
const std::string& Grant::serverEndpoint() const {
  return field(answer_, [](auto& r) -> auto& { return r.ServerEndpoint; });
}
const std::string& Grant::tunnelIP() const {
  return field(answer_, [](auto& r) -> auto& { return r.TunnelIP; });
}
std::string Grant::tunnelAddress() const {
  const std::string& ip = tunnelIP();
  // Without a slash, find gives npos and the whole text is kept.
  return ip.substr(0, ip.find('/'));
}
const std::string& Grant::dns() const {
  return field(answer_, [](auto& r) -> auto& { return r.DNS; });
}
const std::string& Grant::pskBox() const {
  return field(answer_, [](auto& r) -> auto& { return r.PSKBox; });
}
const std::string& Grant::obfuscationEndpoint() const {
  return field(answer_, [](auto& r) -> auto& { return r.ObfuscationEndpoint; });
}
const std::string& Grant::obfuscationSNI() const {
  return field(answer_, [](auto& r) -> auto& { return r.ObfuscationSNI; });
}
const std::string& Grant::presharedKey() const {
  return field(answer_, [](auto& r) -> auto& { return r.PresharedKey; });
}
std::string& Grant::presharedKey() {
  return field(answer_, [](auto& r) -> auto& { return r.PresharedKey; });
}

core::Result<std::string> Grant::wgConfig(std::string_view private_key) const {
  if (const auto* r = single()) return tunnel::BuildSingleHopConfig(private_key, *r);
  return tunnel::BuildMultiHopConfig(private_key, *multi());
}

}  // namespace veltra::cmd
