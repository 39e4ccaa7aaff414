// Four Keccak-f[1600] states permuted together (with AVX2 when the
// processor has it, else as two pairs in 128-bit vectors), and a scheduler
// that runs a list of independent sponge computations four at a time on
// them.
//
//   keccak::Job jobs[16] = {...};  // e.g. SHAKE128 of seed || index
//   keccak::RunFourWay(jobs, [&](size_t job, std::span<const uint8_t> block) {
//     return TakeBlock(job, block);  // true once that job has enough output
//   });
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/keccak/keccak.h"

namespace veltra::platform::keccak {

// Lane i of instance k at lane[i][k], so that one 256-bit word holds lane i
// of all four.
struct State4 {
  alignas(32) uint64_t lane[25][4];
};

void Permute4(State4& s);

// One sponge computation: the concatenation of `input` absorbed at `rate`
// with `domain` (kSha3Domain or kShakeDomain), then squeezed block by block.
struct Job {
  size_t rate;
  uint8_t domain;
  std::array<std::span<const uint8_t>, 2> input;
};

// The lanes of a four-way run and where each stands. Use it through
// RunFourWay.
class FourWay {
 public:
  explicit FourWay(std::span<const Job> jobs) : jobs_(jobs) {}
  ~FourWay();
  FourWay(const FourWay&) = delete;
  FourWay& operator=(const FourWay&) = delete;

  // Gives idle lanes the next jobs, absorbs one block into every lane that
  // is still absorbing and permutes. False, with nothing done, once every
  // job has finished.
  bool Step();

  struct Output {
    size_t job;
    std::span<const uint8_t> block;
  };
  // The block lane k squeezed in the last Step, if it squeezed one.
  std::optional<Output> Squeezed(int k) const;
  // Ends lane k's job; its lane takes the next job at the next Step.
  void Finish(int k) { lanes_[k].busy = false; }

 private:
  struct Lane {
    bool busy = false;
    bool squeezing = false;
    size_t job = 0;
    size_t absorbed = 0;  // input bytes taken so far
  };
  void Start(int k);
  void AbsorbNext(int k);

  std::span<const Job> jobs_;
  size_t next_ = 0;
  std::array<Lane, 4> lanes_{};
  State4 state_{};
  alignas(32) uint8_t blocks_[4][kMaxRate]{};
};

// Runs every job: sink(job index, block) receives each squeezed block (the
// job's rate in bytes, in order) and returns true when that job needs no
// more. Jobs take lanes in list order, so long jobs go first for the best
// packing.
template <class Sink>
void RunFourWay(std::span<const Job> jobs, Sink&& sink) {
  FourWay run(jobs);
  while (run.Step()) {
    for (int k = 0; k < 4; ++k) {
      if (auto out = run.Squeezed(k); out && sink(out->job, out->block)) run.Finish(k);
    }
  }
}

}  // namespace veltra::platform::keccak
