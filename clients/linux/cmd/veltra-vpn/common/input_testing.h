// A line reader over a pipe that already holds its input, for tests of the
// prompts.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "veltra-vpn/common/line_reader.h"

namespace veltra::cmd {

// A reader over a pipe that already holds `data` and is closed after it.
class PipeInput {
 public:
  explicit PipeInput(const std::string& data) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::make_unique<LineReader>(fd_);
  }
  ~PipeInput() { close(fd_); }
  PipeInput(const PipeInput&) = delete;
  PipeInput& operator=(const PipeInput&) = delete;
  LineReader& reader() { return *reader_; }

 private:
  int fd_ = -1;
  std::unique_ptr<LineReader> reader_;
};

}  // namespace veltra::cmd
