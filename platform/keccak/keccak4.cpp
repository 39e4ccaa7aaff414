// The four-way permutation's dispatch and portable form, and the lane
// scheduler.
#include "platform/keccak/keccak4.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu/cpu.h"

namespace veltra::platform::keccak {

namespace internal {
void Permute4Avx2(State4& s);  // keccak4_avx2.cpp
}  // namespace internal

void Permute4(State4& s) {
  if (cpu::Enabled(cpu::kAvx2)) {
    internal::Permute4Avx2(s);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    State one;
    for (int i = 0; i < 25; ++i) one.lane[i] = s.lane[i][k];
    Permute(one);
    for (int i = 0; i < 25; ++i) s.lane[i][k] = one.lane[i];
    Wipe(&one, sizeof one);
  }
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
// last) and XORs them into lane k.
void FourWay::AbsorbNext(int k) {
  Lane& lane = lanes_[k];
  const Job& job = jobs_[lane.job];
  uint8_t* block = blocks_[k];
  std::memset(block, 0, job.rate);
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
  // A block that the input fills exactly is not the last: the padding then
  // takes a block of its own.
  if (filled < job.rate) {
    block[filled] ^= job.domain;
    block[job.rate - 1] ^= 0x80;
    lane.squeezing = true;
  }
  for (size_t i = 0; i < job.rate / 8; ++i) {
    uint64_t w;
    std::memcpy(&w, block + 8 * i, 8);
    state_.lane[i][k] ^= w;
  }
}

bool FourWay::Step() {
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    if (!lanes_[k].busy && next_ < jobs_.size()) Start(k);
    if (!lanes_[k].busy) continue;
    any = true;
    if (!lanes_[k].squeezing) AbsorbNext(k);
  }
  if (!any) return false;
  Permute4(state_);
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
