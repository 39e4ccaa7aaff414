#include "api/http_request.h"

#include <fmt/format.h>

#include "api/http_text.h"

namespace veltra::api {
namespace {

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
  return colon != std::string_view::npos && IsToken(line.substr(0, colon)) && IsFieldText(line.substr(colon + 1));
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
