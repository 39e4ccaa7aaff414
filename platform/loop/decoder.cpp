#include "platform/loop/decoder.h"

#include <charconv>

#include "platform/cells/utf8.h"

namespace veltra::platform::loop {

namespace {

constexpr char kEsc = '\033';
// A CSI or OSC longer than this is garbage, not a sequence to wait for.
constexpr size_t kMaxCsi = 64;
constexpr size_t kMaxString = 4096;

Key Named(KeyType t) { return Key{.type = t}; }

// The key of one byte below 0x20 or DEL.
Key ControlKey(unsigned char c) {
  switch (c) {
    case 0x0d:
      return Named(KeyType::kEnter);
    case 0x09:
      return Named(KeyType::kTab);
    case 0x08:
    case 0x7f:
      return Named(KeyType::kBackspace);
    case 0x03:
      return Named(KeyType::kCtrlC);
    case 0x1b:
      return Named(KeyType::kEsc);
    case 0x00:
      return Key{.type = KeyType::kCtrl, .rune = U'@'};
    default:
      break;
  }
  if (c <= 0x1a) return Key{.type = KeyType::kCtrl, .rune = static_cast<char32_t>('a' + c - 1)};
  static constexpr char32_t kSigns[] = {U'\\', U']', U'^', U'_'};
  return Key{.type = KeyType::kCtrl, .rune = kSigns[c - 0x1c]};
}

// Applies the xterm modifier parameter (1 + shift 1, alt 2, ctrl 4).
void Modify(Key& k, int param) {
  if (param < 2) return;
  const int bits = param - 1;
  k.shift = (bits & 1) != 0;
  k.alt = k.alt || (bits & 2) != 0;
  k.ctrl = (bits & 4) != 0;
}

bool FinalKey(char final, KeyType& t) {
  switch (final) {
    case 'A':
      t = KeyType::kUp;
      return true;
    case 'B':
      t = KeyType::kDown;
      return true;
    case 'C':
      t = KeyType::kRight;
      return true;
    case 'D':
      t = KeyType::kLeft;
      return true;
    case 'H':
      t = KeyType::kHome;
      return true;
    case 'F':
      t = KeyType::kEnd;
      return true;
    case 'Z':
      t = KeyType::kShiftTab;
      return true;
    default:
      return false;
  }
}

bool TildeKey(int n, KeyType& t) {
  switch (n) {
    case 1:
    case 7:
      t = KeyType::kHome;
      return true;
    case 2:
      t = KeyType::kInsert;
      return true;
    case 3:
      t = KeyType::kDelete;
      return true;
    case 4:
    case 8:
      t = KeyType::kEnd;
      return true;
    case 5:
      t = KeyType::kPgUp;
      return true;
    case 6:
      t = KeyType::kPgDown;
      return true;
    default:
      break;
  }
  static constexpr int kFn[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (kFn[i] == n) {
      t = static_cast<KeyType>(static_cast<int>(KeyType::kF1) + i);
      return true;
    }
  }
  return false;
}

// The numeric parameters of a CSI body ("1;5"); missing ones read as 0.
void Params(std::string_view body, int& first, int& second) {
  first = second = 0;
  const size_t semi = body.find(';');
  const std::string_view a = body.substr(0, semi);
  std::from_chars(a.data(), a.data() + a.size(), first);
  if (semi != std::string_view::npos) {
    const std::string_view b = body.substr(semi + 1);
    std::from_chars(b.data(), b.data() + b.size(), second);
  }
}

// A finished CSI sequence: the key it names, if it names one.
void CsiKey(std::string_view body, char final, bool alt, std::vector<Key>& out) {
  if (!body.empty() && (body[0] < '0' || body[0] > '9') && body[0] != ';') return;  // private: a report
  int first = 0, second = 0;
  Params(body, first, second);
  KeyType t{};
  if (final == '~') {
    if (!TildeKey(first, t)) return;
  } else if (!FinalKey(final, t)) {
    return;
  }
  Key k = Named(t);
  k.alt = alt;
  Modify(k, second);
  out.push_back(k);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& out) {
  buf_.append(bytes);
  while (!buf_.empty() && DecodeOne(false, out)) {
  }
}

void KeyDecoder::Flush(std::vector<Key>& out) {
  while (!buf_.empty()) DecodeOne(true, out);
}

bool KeyDecoder::DecodeOne(bool at_end, std::vector<Key>& out) {
  const std::string_view b = buf_;
  size_t used = 0;
  const auto done = [&](size_t n) {
    buf_.erase(0, n);
    return true;
  };
  bool alt = false;
  if (b[0] == kEsc) {
    if (b.size() == 1) {
      if (!at_end) return false;
      out.push_back(Named(KeyType::kEsc));
      return done(1);
    }
    const char next = b[1];
    if (next == '[' || next == 'O') {
      // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, one final
      // byte. SS3: one final byte.
      size_t i = 2;
      if (next == '[') {
        while (i < b.size() && i < kMaxCsi && static_cast<unsigned char>(b[i]) >= 0x20 &&
               static_cast<unsigned char>(b[i]) <= 0x3F) {
          ++i;
        }
      }
      if (i >= b.size()) {
        if (!at_end && b.size() < kMaxCsi) return false;
        if (b.size() == 2) {  // only "ESC [" or "ESC O" came: alt and the letter
          out.push_back(RuneKey(static_cast<unsigned char>(next), true));
        }
        return done(b.size());  // an unfinished sequence is dropped
      }
      const auto fin = static_cast<unsigned char>(b[i]);
      if (fin < 0x40 || fin > 0x7E) return done(i);  // broken: drop what came, decode the rest
      if (next == 'O') {
        KeyType t{};
        if (fin >= 'P' && fin <= 'S') {
          out.push_back(Named(static_cast<KeyType>(static_cast<int>(KeyType::kF1) + (fin - 'P'))));
        } else if (FinalKey(static_cast<char>(fin), t)) {
          out.push_back(Named(t));
        }
        return done(3);
      }
      CsiKey(b.substr(2, i - 2), static_cast<char>(fin), false, out);
      return done(i + 1);
    }
    if (next == ']') {
      // OSC: an answer to a query; swallowed up to BEL or ST.
      for (size_t i = 2; i < b.size(); ++i) {
        if (b[i] == '\a') return done(i + 1);
        if (b[i] == kEsc && i + 1 < b.size() && b[i + 1] == '\\') return done(i + 2);
      }
      if (!at_end && b.size() < kMaxString) return false;
      return done(b.size());
    }
    if (next == kEsc) {
      out.push_back(Named(KeyType::kEsc));
      return done(1);
    }
    alt = true;
    used = 1;
  }
  const auto c = static_cast<unsigned char>(b[used]);
  if (c < 0x20 || c == 0x7f) {
    Key k = ControlKey(c);
    k.alt = alt;
    out.push_back(k);
    return done(used + 1);
  }
  char32_t cp = 0;
  const size_t n = cells::DecodeRune(b, used, cp);
  if (n == 0) {
    // Wait for the rest of a character that is only cut short.
    const size_t want = cells::RuneLengthFromLead(c);
    if (!at_end && want > 1 && b.size() - used < want) {
      bool prefix_ok = true;
      for (size_t i = used + 1; i < b.size(); ++i)
        prefix_ok = prefix_ok && (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80;
      if (prefix_ok) return false;
    }
    out.push_back(RuneKey(cells::kReplacementRune, alt));
    return done(used + 1);
  }
  out.push_back(RuneKey(cp, alt));
  return done(used + n);
}

}  // namespace veltra::platform::loop
