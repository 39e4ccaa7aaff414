// The connect exchange: requests for a single server or a multi-hop route
// and the answers the tunnel configuration is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace veltra::models {

struct ConnectRequest {
  std::string ServerID;   // omitted when empty
  std::string PublicKey;  // the client's WireGuard public key
  std::string DeviceName;
  std::string Platform;
  std::string Location;             // omitted when empty
  std::optional<bool> Obfuscation;  // omitted when not given; a given false is sent
  std::string CustomDNS;            // omitted when empty
  bool PSKMode = false;             // always sent
  std::string PQPub;                // ML-KEM-1024 public key, omitted when empty

  bool operator==(const ConnectRequest&) const = default;
};

struct MultiHopRequest {
  std::string PublicKey;
  std::string DeviceName;
  std::string Platform;
  std::string ExitCountry;   // always sent
  std::string ExitServerID;  // omitted when empty
  std::optional<bool> Obfuscation;
  std::string CustomDNS;
  bool PSKMode = false;
  std::string PQPub;

  bool operator==(const MultiHopRequest&) const = default;
};

struct ConnectResponse {
  std::string ConnectionID;
  std::string ServerID;
  std::string City;
  std::string Location;
  std::string ServerEndpoint;  // host:port of the WireGuard server
  std::string ServerPublicKey;
  std::string TunnelIP;
  std::string DNS;
  bool PQEnabled = false;
  std::string PresharedKey;         // a plain pre-shared key
  std::string PSKBox;               // the sealed pre-shared key
  std::string ObfuscationEndpoint;  // stealth transport endpoint
  std::string ObfuscationSNI;       // server name for the stealth transport

  bool operator==(const ConnectResponse&) const = default;
};

struct MultiHopResponse {
  std::string ConnectionID;
  std::string CircuitID;
  std::string ServerEndpoint;
  std::string ServerPublicKey;
  std::string TunnelIP;
  std::string DNS;
  bool PQEnabled = false;
  std::string PresharedKey;
  std::string PSKBox;
  std::string ObfuscationEndpoint;
  std::string ObfuscationSNI;
  int64_t Hops = 0;
  std::string EntryCountry;
  std::string RelayCountry;
  std::string ExitCountry;

  bool operator==(const MultiHopResponse&) const = default;
};

core::Json ToJson(const ConnectRequest& v);
core::Status FromJson(const core::Json& j, ConnectRequest& v);
core::Json ToJson(const MultiHopRequest& v);
core::Status FromJson(const core::Json& j, MultiHopRequest& v);
core::Json ToJson(const ConnectResponse& v);
core::Status FromJson(const core::Json& j, ConnectResponse& v);
core::Json ToJson(const MultiHopResponse& v);
core::Status FromJson(const core::Json& j, MultiHopResponse& v);

}  // namespace veltra::models
