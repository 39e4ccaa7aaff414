// The account API's answer to a connect request, single-hop or multi-hop,
// kept as the wire record it came in: the fields both kinds carry are read
// through it, and the configuration text is built from the record by the
// tunnel package's own builders.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "models/connect.h"

namespace veltra::cmd {

class Grant {
 public:
  explicit Grant(models::ConnectResponse single) : answer_(std::move(single)) {}
  explicit Grant(models::MultiHopResponse multi) : answer_(std::move(multi)) {}

  bool multiHop() const { return std::holds_alternative<models::MultiHopResponse>(answer_); }
  // The record itself; exactly one of the two is not null.
  const models::ConnectResponse* single() const { return std::get_if<models::ConnectResponse>(&answer_); }
  const models::MultiHopResponse* multi() const { return std::get_if<models::MultiHopResponse>(&answer_); }

  const std::string& connectionID() const;
  const std::string& serverEndpoint() const;
  const std::string& tunnelIP() const;
  // The tunnel's address without its prefix length ("10.66.0.2/32" ->
  // "10.66.0.2").
  std::string tunnelAddress() const;
  const std::string& dns() const;
  const std::string& pskBox() const;
  const std::string& obfuscationEndpoint() const;
  const std::string& obfuscationSNI() const;
  // The answer's plain pre-shared key; openSealedKey puts the opened one
  // here.
  const std::string& presharedKey() const;
  std::string& presharedKey();

  // The WireGuard configuration text of this answer for `private_key`, or
  // the first check of the answer that fails.
  core::Result<std::string> wgConfig(std::string_view private_key) const;

 private:
  std::variant<models::ConnectResponse, models::MultiHopResponse> answer_;
};

}  // namespace veltra::cmd
