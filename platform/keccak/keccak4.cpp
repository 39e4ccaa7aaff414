// The four-way permutation's dispatch and portable form, and the lane
// scheduler.
#include "platform/keccak/keccak4.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu/cpu.h"

namespace veltra::platform::keccak {

namespace internal {
// keccak4_avx2.cpp
void Permute4Avx2(State4& s);
void Permute4Avx512(State4& s);  // keccak4_avx512.cpp
void ReadLanes4Avx2(const State4& s, size_t words, uint8_t* const out[4]);
void PermutePair(uint64_t (*lanes)[4], int half);  // keccak.cpp
}  // namespace internal

namespace {

// Lane k of the four alone through the one-state permutation, which is
// cheaper than all four when the others are idle.
void PermuteOne(State4& s, int k) {
  State one;
  for (int i = 0; i < 25; ++i) one.lane[i] = s.lane[i][k];
  Permute(one);
  for (int i = 0; i < 25; ++i) s.lane[i][k] = one.lane[i];
  Wipe(&one, sizeof one);
}

}  // namespace

void Permute4(State4& s) {
  if (cpu::Enabled(cpu::kAvx512)) {
    internal::Permute4Avx512(s);
    return;
  }
  if (cpu::Enabled(cpu::kAvx2)) {
    internal::Permute4Avx2(s);
    return;
  }
  internal::PermutePair(s.lane, 0);
  internal::PermutePair(s.lane, 1);
}

FourWay::~FourWay() {
  Wipe(&state_, sizeof state_);
  Wipe(blocks_, sizeof blocks_);
}

void FourWay::Start(int k) {
  lanes_[k] = Lane{.busy = true, .squeezing = false, .job = next_++, .absorbed = 0};
  for (auto& l : state_.lane) l[k] = 0;
}

// Stages the next rate bytes of the job's input (padded when they are the
// last) and XORs them into lane k. A short last block touches only the
// lanes its bytes and its final padding bit fall in.
void FourWay::AbsorbNext(int k) {
  Lane& lane = lanes_[k];
  const Job& job = jobs_[lane.job];
  uint8_t* block = blocks_[k];
  size_t filled = 0;
  size_t skip = lane.absorbed;
  for (auto part : job.input) {
    if (skip >= part.size()) {
      skip -= part.size();
      continue;
    }
    const size_t take = std::min(part.size() - skip, job.rate - filled);
    std::memcpy(block + filled, part.data() + skip, take);
    filled += take;
    skip = 0;
    if (filled == job.rate) break;
  }
  lane.absorbed += filled;
  const size_t last_word = job.rate / 8 - 1;
  size_t words = job.rate / 8;
  // A block that the input fills exactly is not the last: the padding then
  // takes a block of its own.
  if (filled < job.rate) {
    std::memset(block + filled, 0, job.rate - filled);
    block[filled] ^= job.domain;
    block[job.rate - 1] ^= 0x80;
    lane.squeezing = true;
    words = (filled + 8) / 8;  // through the word holding the domain byte
    if (words <= last_word) {
      uint64_t w;
      std::memcpy(&w, block + 8 * last_word, 8);
      state_.lane[last_word][k] ^= w;
    }
  }
  for (size_t i = 0; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, block + 8 * i, 8);
    state_.lane[i][k] ^= w;
  }
}

bool FourWay::Step() {
  int busy = 0, last = 0, squeezing = 0;
  for (int k = 0; k < 4; ++k) {
    if (!lanes_[k].busy && next_ < jobs_.size()) Start(k);
    if (!lanes_[k].busy) continue;
    ++busy;
    last = k;
    if (!lanes_[k].squeezing) AbsorbNext(k);
    squeezing += lanes_[k].squeezing;
  }
  if (busy == 0) return false;
  if (busy == 1) {
    PermuteOne(state_, last);
  } else {
    Permute4(state_);
  }
  if (squeezing > 1 && cpu::Enabled(cpu::kAvx2)) {
    uint8_t* const out[4] = {blocks_[0], blocks_[1], blocks_[2], blocks_[3]};
    internal::ReadLanes4Avx2(state_, kMaxRate / 8, out);
    return true;
  }
  for (int k = 0; k < 4; ++k) {
    if (!lanes_[k].busy || !lanes_[k].squeezing) continue;
    const size_t rate = jobs_[lanes_[k].job].rate;
    for (size_t i = 0; i < rate / 8; ++i) std::memcpy(blocks_[k] + 8 * i, &state_.lane[i][k], 8);
  }
  return true;
}

std::optional<FourWay::Output> FourWay::Squeezed(int k) const {
  const Lane& lane = lanes_[k];
  if (!lane.busy || !lane.squeezing) return std::nullopt;
  return Output{lane.job, std::span<const uint8_t>(blocks_[k], jobs_[lane.job].rate)};
}

}  // namespace veltra::platform::keccak
