#include "tools/sigvet/sigvet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "platform/cells/sanitize.h"
#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "tools/sigvet/flags.h"
#include "tools/sigvet/pem.h"

namespace veltra::sigvet {
namespace {

namespace slh = platform::slhdsa;

// Paths, types and flags from outside, as they are printed: a hostile PEM
// file cannot set the window title through the "got <type>" of a message.
std::string Shown(std::string_view outside) { return platform::cells::Sanitize(outside); }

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

// A PEM key is a few hundred bytes and a signature about 40 KB; anything
// near this is not one, and is not read to the end.
constexpr size_t kMaxPemBytes = 1 << 20;

// An open file that is closed on every path.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a regular file for reading, or gives the reason why not. Only a
// regular file: a FIFO would block forever and a device (/dev/zero) never
// end. O_NONBLOCK keeps the open itself from waiting on a FIFO.
std::expected<std::unique_ptr<File>, std::string> OpenRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrnoText(errno));
  auto file = std::make_unique<File>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(ErrnoText(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return file;
}

// Reads what is left of `f` in pieces, handing each to `take`; stops with
// the reason at a read error, or once more than `max` bytes came.
std::expected<void, std::string> ReadPieces(const File& f, size_t max,
                                            const std::function<void(std::string_view)>& take) {
  char buf[1 << 16];
  size_t total = 0;
  while (true) {
    const ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoText(errno));
    }
    if (n == 0) return {};
    total += static_cast<size_t>(n);
    if (total > max) return std::unexpected("larger than " + std::to_string(max) + " bytes");
    take(std::string_view(buf, static_cast<size_t>(n)));
  }
}

Step<std::vector<uint8_t>> ReadPem(const std::string& path, std::string_view type) {
  const std::string shown = Shown(path);
  auto file = OpenRegular(path);
  if (!file) return std::unexpected(Fatal{"read " + shown + ": " + file.error()});
  std::string data;
  auto read = ReadPieces(**file, kMaxPemBytes, [&](std::string_view piece) { data.append(piece); });
  if (!read) return std::unexpected(Fatal{"read " + shown + ": " + read.error()});
  auto block = DecodeFirstPem(data);
  if (!block) return std::unexpected(Fatal{shown + ": no PEM block found"});
  if (block->type != type) {
    return std::unexpected(Fatal{shown + ": expected " + std::string(type) + ", got " + Shown(block->type)});
  }
  return std::move(block->bytes);
}

// Steps in a fixed order, so a bad key is reported before a missing
// message and a missing message before a bad signature file. The message
// is opened in its turn but read only once the signature is known: it goes
// through the hash a piece at a time, whatever its size.
Step<bool> Check(const std::string& key_path, const std::string& sig_path, const std::string& msg_path) {
  auto key_bytes = ReadPem(key_path, kPublicKeyType);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto key = slh::ParsePublicKey(*key_bytes);
  if (!key) return std::unexpected(Fatal{"parse public key: " + key.error().message});
  const std::string read_message = "read message: " + Shown(msg_path) + ": ";
  auto message = OpenRegular(msg_path);
  if (!message) return std::unexpected(Fatal{read_message + message.error()});
  auto signature = ReadPem(sig_path, kSignatureType);
  if (!signature) return std::unexpected(signature.error());
  // A signature of the wrong length simply does not verify.
  slh::StreamVerifier verifier(*key, *signature);
  auto read = ReadPieces(**message, SIZE_MAX, [&](std::string_view piece) {
    verifier.Update({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
  });
  if (!read) return std::unexpected(Fatal{read_message + read.error()});
  return verifier.Finish();
}

}  // namespace

int Run(std::span<const std::string> argv, std::ostream& out, std::ostream& err) {
  const std::string program = argv.empty() ? "sigvet" : argv[0];
  Flag flags[] = {
      {"public-key", "PEM-encoded SLH-DSA public key file", {}},
      {"signature", "PEM-encoded SLH-DSA signature file", {}},
      {"message", "file whose signature to verify", {}},
  };
  const std::string usage = Usage(Shown(program), flags);
  const Parsed parsed = ParseFlags(flags, argv.empty() ? argv : argv.subspan(1));
  switch (parsed.result) {
    case ParseResult::kHelp:
      err << usage;
      return 0;
    case ParseResult::kError:
      err << Shown(parsed.error) << "\n" << usage;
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
