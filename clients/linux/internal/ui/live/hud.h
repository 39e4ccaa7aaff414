// The connected-session panel: a box of ten lines at the bottom of the
// terminal that shows where the traffic exits (country icon, name, city),
// how the session is doing (status, latency, uptime, feature tags), the
// transfer rates with a sparkline of the last twelve samples each, and the
// exit and tunnel addresses. Events (warnings, errors, supervisor lines)
// scroll above it. The session feed fills its model every second; the
// panel repaints every second on its own too, so the status dot blinks and
// the reconnecting spinner turns without new data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/live/glyphs.h"
#include "ui/live/region.h"

namespace veltra::live {

// What the panel shows, preformatted by the feed except the byte rates.
struct HUDModel {
  std::string country_code;  // two letters
  std::string country_name;  // empty: looked up by the code
  std::string city;
  std::string latency;
  std::string uptime;
  std::string rx_rate, tx_rate;    // formatted; empty means none yet
  int64_t rx_bps = 0, tx_bps = 0;  // bytes per second, for the sparklines
  std::string exit_ip;
  std::string tunnel_ip;
  std::vector<std::string> tags;  // shown joined by single spaces
  // "degraded" and "reconnecting" are recognised; anything else (the
  // feed's "protected") is a healthy status.
  std::string status;
};

class HUD {
 public:
  static constexpr size_t kHistory = 12;
  static constexpr std::chrono::seconds kRepaint{1};

  // The clocks a frame reads: the wall clock for the status dot's blink
  // (lit in odd seconds), the steady clock for the spinner. Tests freeze
  // both.
  struct Clocks {
    std::function<std::chrono::system_clock::time_point()> wall;
    std::function<Spinner::Clock::time_point()> steady;
  };

  // Nothing is drawn until the first Update or the first repaint tick.
  // The width and the icon style follow `caps` for the panel's life.
  HUD(std::shared_ptr<Region> region, ui::Caps caps, Clocks clocks = {});
  ~HUD();  // closes
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // Stores the model and the rate samples, then repaints at once. After
  // Close the values are still stored, but nothing is drawn.
  void Update(HUDModel m);
  // A line above the panel: "warn" in Warning, "error" in Danger, any
  // other level in Dim. An empty text does nothing.
  void Event(std::string_view level, std::string_view text);
  // Ends the repaint thread and erases the panel; the events stay.
  void Close();

  // The lines of the panel now; none while the model has neither a
  // country nor a status.
  std::vector<std::string> Frame() const;

 private:
  std::vector<std::string> FrameLocked() const;
  std::string StatusText() const;  // lock held
  std::string RateLine(bool down) const;
  void Repaint();
  void Tick();

  std::shared_ptr<Region> r_;
  const ui::Caps caps_;
  const Glyphs g_;
  Clocks clocks_;
  const Spinner sp_;

  mutable std::mutex mu_;
  HUDModel m_;
  std::deque<int64_t> rx_hist_, tx_hist_;
  bool stopped_ = false;
  std::condition_variable stop_cv_;
  std::thread ticker_;
  std::once_flag closed_;
};

std::unique_ptr<HUD> NewHUD(std::shared_ptr<Region> region, ui::Caps caps, HUD::Clocks clocks = {});

// Twelve cells of the glyph set's sparkline levels: the lowest level for
// each missing sample, then one cell per sample, oldest first, scaled to
// the largest sample (integer arithmetic, so only samples equal to the
// largest reach the top).
std::string Sparkline(const std::deque<int64_t>& history, const Glyphs& g);

}  // namespace veltra::live
