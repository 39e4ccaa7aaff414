#include "tools/sigvet/sigvet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <expected>
#include <vector>

#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "tools/sigvet/flags.h"
#include "tools/sigvet/pem.h"

namespace veltra::sigvet {
namespace {

namespace slh = platform::slhdsa;

// Ends the run with "error: <message>" on standard error and status 1.
struct Fatal {
  std::string message;
};

template <class T>
using Step = std::expected<T, Fatal>;

std::string ErrnoText(int e) {
  std::string text = std::strerror(e);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The whole file, or the system's reason why not.
std::expected<std::string, std::string> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrnoText(errno));
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(ErrnoText(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Step<std::vector<uint8_t>> ReadPem(const std::string& path, std::string_view type) {
  auto data = ReadWhole(path);
  if (!data) return std::unexpected(Fatal{"read " + path + ": " + data.error()});
  auto block = DecodeFirstPem(*data);
  if (!block) return std::unexpected(Fatal{path + ": no PEM block found"});
  if (block->type != type) {
    return std::unexpected(Fatal{path + ": expected " + std::string(type) + ", got " + block->type});
  }
  return std::move(block->bytes);
}

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Steps in a fixed order, so a bad key is reported before a missing
// message and a missing message before a bad signature file.
Step<bool> Check(const std::string& key_path, const std::string& sig_path, const std::string& msg_path) {
  auto key_bytes = ReadPem(key_path, kPublicKeyType);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto key = slh::ParsePublicKey(*key_bytes);
  if (!key) return std::unexpected(Fatal{"parse public key: " + key.error().message});
  auto message = ReadWhole(msg_path);
  if (!message) return std::unexpected(Fatal{"read message: " + msg_path + ": " + message.error()});
  auto signature = ReadPem(sig_path, kSignatureType);
  if (!signature) return std::unexpected(signature.error());
  // A signature of the wrong length simply does not verify.
  return slh::Verify(*key, AsBytes(*message), *signature);
}

}  // namespace

int Run(std::span<const std::string> argv, std::ostream& out, std::ostream& err) {
  const std::string program = argv.empty() ? "sigvet" : argv[0];
  Flag flags[] = {
      {"public-key", "PEM-encoded SLH-DSA public key file", {}},
      {"signature", "PEM-encoded SLH-DSA signature file", {}},
      {"message", "file whose signature to verify", {}},
  };
  const std::string usage = Usage(program, flags);
  const Parsed parsed = ParseFlags(flags, argv.empty() ? argv : argv.subspan(1));
  switch (parsed.result) {
    case ParseResult::kHelp:
      err << usage;
      return 0;
    case ParseResult::kError:
      err << parsed.error << "\n" << usage;
      return 2;
    case ParseResult::kOk:
      break;
  }
  const std::string& key_path = flags[0].value;
  const std::string& sig_path = flags[1].value;
  const std::string& msg_path = flags[2].value;
  if (key_path.empty() || sig_path.empty() || msg_path.empty()) {
    err << usage;
    return 1;
  }

  auto valid = Check(key_path, sig_path, msg_path);
  if (!valid) {
    err << "error: " << valid.error().message << "\n";
    return 1;
  }
  if (*valid) {
    out << "VALID \u2014 signature verified successfully\n";
    return 0;
  }
  out << "INVALID \u2014 signature verification failed\n";
  return 1;
}

}  // namespace veltra::sigvet
