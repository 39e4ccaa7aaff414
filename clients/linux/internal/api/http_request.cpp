#include "api/http_request.h"

#include <fmt/format.h>

namespace veltra::api {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Visible characters only: a blank or a control character would end the
// request target early or start a line of its own.
bool IsTarget(std::string_view s) {
  if (!s.starts_with('/')) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool IsHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
  for (char c : line.substr(colon + 1)) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace

core::Result<std::string> RequestText(const HttpRequest& req, std::string_view host_header) {
  if (!IsToken(req.method)) return core::Fail(core::Errorf("invalid request method {:?}", req.method));
  if (!IsTarget(req.path)) return core::Fail(core::Errorf("invalid request path {:?}", req.path));
  std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.method, req.path, host_header);
  for (const std::string& line : req.headers) {
    // Only the header's name is quoted: values may carry a bearer token.
    if (!IsHeaderLine(line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return core::Fail("invalid header line");
      return core::Fail(core::Errorf("invalid header line for {:?}", line.substr(0, colon)));
    }
    text += line;
    text += "\r\n";
  }
  text += "Accept-Encoding: gzip\r\n";
  const bool sends_body = req.body.has_value() || req.method == "POST" || req.method == "PUT";
  if (sends_body) text += fmt::format("Content-Length: {}\r\n", req.body ? req.body->size() : 0);
  text += "\r\n";
  if (req.body) text += *req.body;
  return text;
}

}  // namespace veltra::api
