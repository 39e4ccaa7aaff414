// sigvet as a whole process on a 1 MiB message: start-up, reading the three
// files, hashing the message and verifying.
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include "platform/slhdsa/slhdsa_sha2_256s.h"
#include "tools/sigvet/pem.h"
#include "tools/sigvet/run_binary.h"

namespace veltra::sigvet {
namespace {

namespace slh = platform::slhdsa;

// Packs three bytes at a time into 24 bits and emits them as four 6-bit characters, with '=' for
// each missing byte: "hi" gives v = 0x686900 and so "aGk=".
std::string Pem(const std::string& type, std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    b64 += kAlphabet[(v >> 18) & 63];
    b64 += kAlphabet[(v >> 12) & 63];
    b64 += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    b64 += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  std::string out = "-----BEGIN " + type + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + type + "-----\n";
}

// Keys, signature and files are made before the loop, so the time covers only whole runs of the
// binary.
void BM_SigvetProcess1MiB(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "sigvet-bench";
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> message(1 << 20);
  RAND_bytes(message.data(), static_cast<int>(message.size()));
  auto kp = slh::GenerateKey();
  auto sig = slh::Sign(kp->secret_key, message);
  if (!sig) {
    state.SkipWithError("signing failed");
    return;
  }
  // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before sigvet opens it.
  std::ofstream(dir / "msg.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(message.data()), static_cast<std::streamsize>(message.size()));
  std::ofstream(dir / "key.pem") << Pem("SLH-DSA PUBLIC KEY", kp->public_key);
  std::ofstream(dir / "sig.pem") << Pem("SLH-DSA SIGNATURE", *sig);
  const std::vector<std::string> argv = {SIGVET_BINARY,
                                         "-public-key",
                                         (dir / "key.pem").string(),
                                         "-signature",
                                         (dir / "sig.pem").string(),
                                         "-message",
                                         (dir / "msg.bin").string()};
  for (auto _ : state) {
    const auto r = testing::RunProgram(argv);
    // Without this check a run that fails early would be reported as a very fast one.
    if (r.status != 0) state.SkipWithError(("sigvet failed: " + r.out + r.err).c_str());
  }
  std::filesystem::remove_all(dir);
}
// The work is done in a child while this process waits, so wall-clock time is measured; CPU time
// of this process would miss it.
BENCHMARK(BM_SigvetProcess1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PEM reader over a hostile file of n opening lines that are never
// closed (1 MiB holds about 40,000): one pass, so the time grows with n,
// not with its square.
void BM_PemUnclosedBlocks(benchmark::State& state) {
  std::string data;
  // Each round adds 23 bytes: an opening line and one line of good base64, with no closing line to
  // end the search.
  for (int64_t i = 0; i < state.range(0); ++i) data += "-----BEGIN A-----\nAAAA\n";
  for (auto _ : state) benchmark::DoNotOptimize(DecodeFirstPem(data));
  // The byte rate makes the sizes comparable: with linear cost it stays about level, with
  // quadratic cost it would drop about eightfold at each step.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_PemUnclosedBlocks)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltra::sigvet
