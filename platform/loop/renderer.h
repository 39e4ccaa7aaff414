// Turns successive views into the bytes that update the screen.
//
//   Renderer r;
//   std::string bytes = r.Frame(model.View(), width, height);  // empty: nothing changed
//   r.Invalidate();                                            // next frame is drawn whole
//
// Only lines that differ from the last frame are written, each followed by
// a reset and a clear to the end of the line. No line wider than the
// terminal is written (it is cut by cells as a last defence) and no more
// lines than its height, so the frame never scrolls; the caller also keeps
// auto-wrap off while the frame is up. A size change redraws everything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra::platform::loop {

class Renderer {
 public:
  std::string Frame(std::string_view view, int width, int height);
  void Invalidate() { full_ = true; }

 private:
  std::vector<std::string> last_;  // the last view's lines as given
  int width_ = -1;
  int height_ = -1;
  bool full_ = true;
};

}  // namespace veltra::platform::loop
