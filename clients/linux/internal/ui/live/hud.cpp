/*
 * Builds the session panel as a list of text lines and hands it to a region that draws it. Updates
 * store a model and two rate histories under one mutex; a frame is then composed from them and the
 * clocks. Both Update and a once-a-second thread draw, and each lets go of the mutex before
 * calling the region. Closing stops and joins that thread before it closes the region.
 */
#include "ui/live/hud.h"

#include <algorithm>
#include <system_error>

#include "platform/cells/utf8.h"
#include "platform/cells/width.h"
#include "ui/color.h"
#include "ui/geo/geo.h"

namespace veltra::live {

namespace {

constexpr int kMinInner = 46;  // a box of 48 columns
constexpr int kMaxInner = 58;  // a box of 60 columns

// Left and right parts of a row: the right part ends three columns before
// the border, and is dropped whole (never cut) when it does not fit.
std::string Row(const std::string& left, const std::string& right, int inner) {
  if (right.empty()) return left;
  // With inner 46, a left part of 35 columns and an uptime of 8 leave 46 - 35 - 8 - 3 = 0, so the
  // uptime is dropped: at least one blank must separate the two parts.
  const int gap = inner - platform::cells::Width(left) - platform::cells::Width(right) - 3;
  if (gap <= 0) return left;
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

__extension__ typedef __int128 Wide;

void Push(std::deque<int64_t>& hist, int64_t v) {
  hist.push_back(v);
  if (hist.size() > HUD::kHistory) hist.pop_front();
}

}  // namespace

std::string Sparkline(const std::deque<int64_t>& history, const Glyphs& g) {
  const int levels = static_cast<int>(g.spark.size());
  std::string out;
  // Missing samples are filled in on the left, so the newest sample always sits in the last cell.
  for (size_t i = history.size(); i < HUD::kHistory; ++i) out += g.spark[0];
  const int64_t top = history.empty() ? 0 : *std::max_element(history.begin(), history.end());
  for (int64_t v : history) {
    // Zero and negative samples stay at the lowest level, and a top below 1 never becomes a
    // divisor. For {0, 0, 5, 10}, 5 * 7 / 10 = 3 gives the fourth glyph and 10 gives the eighth.
    int level = 0;
    // 128-bit product: a sample times the top level never overflows.
    if (top >= 1 && v >= 1) level = static_cast<int>(static_cast<Wide>(v) * (levels - 1) / top);
    out += g.spark[static_cast<size_t>(level)];
  }
  return out;
}

// The spinner is built before the body fills in missing clocks, hence its own check for an empty
// steady clock.
HUD::HUD(std::shared_ptr<Region> region, ui::Caps caps, Clocks clocks)
    : r_(std::move(region)),
      caps_(caps),
      g_(GlyphsFor(caps.unicode)),
      clocks_(std::move(clocks)),
      sp_(g_.spinner, clocks_.steady ? clocks_.steady() : Spinner::Clock::now()) {
  // Both defaults must be set before the thread starts, since drawing calls the clocks without
  // checking them.
  if (!clocks_.wall) clocks_.wall = [] { return std::chrono::system_clock::now(); };
  if (!clocks_.steady) clocks_.steady = [] { return Spinner::Clock::now(); };
  if (r_->Plain()) return;
  try {
    ticker_ = std::thread([this] { Tick(); });
  } catch (const std::system_error&) {
    // Without a thread the panel still repaints on every update; only the
    // blink and the spinner stand still between them.
  }
}

HUD::~HUD() { Close(); }

std::unique_ptr<HUD> NewHUD(std::shared_ptr<Region> region, ui::Caps caps, HUD::Clocks clocks) {
  return std::make_unique<HUD>(std::move(region), caps, std::move(clocks));
}

void HUD::Update(HUDModel m) {
  {
    std::lock_guard lock(mu_);
    Push(rx_hist_, m.rx_bps);
    Push(tx_hist_, m.tx_bps);
    m_ = std::move(m);
  }
  // Runs outside the block above because Repaint locks mu_ again through Frame, and the mutex is
  // not recursive.
  if (!r_->Plain()) Repaint();
}

void HUD::Event(std::string_view level, std::string_view text) {
  if (text.empty()) return;
  std::string_view color = ui::Dim;
  if (level == "warn") color = ui::Warning;
  if (level == "error") color = ui::Danger;
  r_->Commit({"  " + ui::Colored(color, text)});
}

void HUD::Close() {
  // The destructor calls this again after an explicit Close; the flag turns that into a no-op.
  std::call_once(closed_, [this] {
    {
      // Setting the flag under the mutex keeps Tick from missing it between its check and its
      // wait.
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    stop_cv_.notify_all();
    // Joined with mu_ free, because Tick needs it to leave its loop, and before the region closes,
    // so no tick draws afterwards.
    if (ticker_.joinable()) ticker_.join();
    r_->Close();
  });
}

std::string HUD::StatusText() const {
  const std::string& s = m_.status;
  if (s == "degraded") return ui::Colored(ui::Danger, g_.dot) + " " + ui::Colored(ui::Danger, s);
  if (s == "reconnecting") {
    return ui::Colored(ui::Warning, sp_.Frame(clocks_.steady())) + " " + ui::Colored(ui::Warning, s);
  }
  const auto secs = std::chrono::floor<std::chrono::seconds>(clocks_.wall().time_since_epoch()).count();
  const std::string_view dot_color = secs % 2 != 0 ? ui::Success : ui::Faint;
  return ui::Colored(dot_color, g_.dot) + " " + ui::Colored(ui::Success, s);
}

// The label takes 5 columns and the rate 12, which lines up the sparklines of both rows.
std::string HUD::RateLine(bool down) const {
  const std::string_view glyph = down ? g_.down : g_.up;
  const std::string_view label = down ? "DOWN" : "UP";
  const std::string& rate = down ? m_.rx_rate : m_.tx_rate;
  const std::string_view color = down ? ui::Success : ui::Warning;
  const auto& hist = down ? rx_hist_ : tx_hist_;
  return "   " + ui::Colored(color, glyph) + " " + ui::Colored(ui::Dim, platform::cells::Pad(label, 5)) + "  " +
         platform::cells::Pad(ui::FormatValue(rate.empty() ? std::string_view("0 B/s") : rate), 12) + " " +
         ui::Colored(color, Sparkline(hist, g_));
}

std::vector<std::string> HUD::FrameLocked() const {
  if (m_.country_code.empty() && m_.status.empty()) return {};
  // The inner width leaves out the two border columns: 80 columns give 76, cut to 58, and 40 give
  // 36, raised to 46. A box may thus be wider than a narrow terminal.
  const int inner = std::clamp(caps_.width - 4, kMinInner, kMaxInner);
  // Rows 0 to 2 of the icon are read below without a size check, so both icon functions must
  // return at least three.
  const std::vector<std::string> icon = caps_.unicode ? geo::Icon(m_.country_code) : geo::ASCIIIcon(m_.country_code);
  const std::string name = m_.country_name.empty() ? geo::Name(m_.country_code) : m_.country_name;
  const std::string brand_gap = "  ";

  const std::vector<std::string> rows = {
      Row("  " + ui::Colored(ui::Brand, icon[0]) + brand_gap +
              ui::BoldColored(ui::Strong, platform::cells::Upper(name)),
          ui::FormatValue(m_.latency), inner),
      Row("  " + ui::Colored(ui::Brand, icon[1]) + brand_gap + ui::Colored(ui::Muted, m_.city),
          ui::FormatValue(m_.uptime), inner),
      Row("  " + ui::Colored(ui::Brand, icon[2]) + brand_gap + StatusText(), Join(m_.tags, " "), inner),
      "",
      RateLine(true),
      RateLine(false),
      "",
      Row("   " + ui::FormatLabel("exit") + " " + ui::FormatValue(m_.exit_ip),
          ui::FormatLabel("tunnel") + " " + ui::FormatValue(m_.tunnel_ip), inner),
  };
  const std::string border = ui::Colored(ui::Faint, g_.box_v);
  std::vector<std::string> out;
  out.reserve(rows.size() + 2);
  out.push_back(ui::Colored(ui::Faint, std::string(g_.box_tl) + Repeat(g_.box_h, inner) + std::string(g_.box_tr)));
  // Padding each row to the same width keeps the right border straight, whatever the row left out.
  for (const auto& row : rows) out.push_back(border + platform::cells::Pad(row, inner) + border);
  out.push_back(ui::Colored(ui::Faint, std::string(g_.box_bl) + Repeat(g_.box_h, inner) + std::string(g_.box_br)));
  return out;
}

std::vector<std::string> HUD::Frame() const {
  std::lock_guard lock(mu_);
  return FrameLocked();
}

// The lock is released before the region is called.
void HUD::Repaint() { r_->Set(Frame()); }

void HUD::Tick() {
  std::unique_lock lock(mu_);
  // Deadlines advance by a fixed step from the real steady clock, so drawing time does not add up
  // as drift, and frozen test clocks do not stop the ticks.
  auto next = Spinner::Clock::now() + kRepaint;
  while (!stopped_) {
    if (stop_cv_.wait_until(lock, next, [this] { return stopped_; })) break;
    next += kRepaint;
    auto lines = FrameLocked();
    // The region is called without mu_, so an Update is not held up by terminal output.
    lock.unlock();
    r_->Set(lines);
    lock.lock();
  }
}

}  // namespace veltra::live
