#include "terminal/key_decoder.h"

#include <vector>

#include "terminal/cp437.h"
#include "terminal/keys.h"

namespace terminal {
namespace {

// Longest run of parameter bytes taken as one sequence; a longer run is a
// key with no meaning.
constexpr size_t kMaxSequence = 32;

bool IsParamByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

int KeyFromAsciiByte(uint8_t b) {
  if (b == 0x7F || b == 0x08) return kBackspace;
  return b;
}

// The key of the final letter of a cursor or function key sequence.
int LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return kUnknownKey;
  }
}

// The key of ESC [ n ~.
int TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kF1 + (n - 12);
    case 23:
    case 24:
      return kF1 + (n - 13);
    default:
      return kUnknownKey;
  }
}

// Splits "1;5" into numbers (an empty field is -1). False when the text
// holds anything but digits and ';'.
bool ParseParams(std::string_view params, std::vector<int>* out) {
  out->clear();
  if (params.empty()) return true;
  int value = -1;
  for (char c : params) {
    if (c == ';') {
      out->push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return false;
    } else {
      return false;
    }
  }
  out->push_back(value);
  return true;
}

int ModifierOf(const std::vector<int>& p, size_t index) {
  if (p.size() <= index || p[index] < 0) return 1;
  return p[index];
}

// ESC O followed by an application keypad letter.
int KeypadKey(char final) {
  if (final == 'M') return kEnter;
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return "*+,-./0123456789"[final - 'j'];
  return kUnknownKey;
}

// The key of an escape sequence ESC `intro` `params` `final`, where `intro`
// is '[' (CSI) or 'O' (SS3) and `params` the bytes between (say "1;5");
// kUnknownKey for a sequence that names no key.
int DecodeEscapeSequence(char intro, std::string_view params, char final) {
  std::vector<int> p;
  if (!ParseParams(params, &p)) return kUnknownKey;
  if (intro == 'O') {
    if (p.size() > 1) return kUnknownKey;
    int key = LetterKey(final);
    if (key == kUnknownKey) return KeypadKey(final);
    return ModifiedKey(key, ModifierOf(p, 0));
  }
  if (intro != '[') return kUnknownKey;
  if (final == '~') {
    if (p.empty() || p.size() > 2) return kUnknownKey;
    int key = TildeKey(p[0]);
    if (key == kUnknownKey) return key;
    return ModifiedKey(key, ModifierOf(p, 1));
  }
  if (final == 'Z') return p.empty() ? kShiftTab : kUnknownKey;
  int key = LetterKey(final);
  if (key == kUnknownKey) return key;
  if (p.empty()) return key;
  if (p.size() == 2 && p[0] == 1) return ModifiedKey(key, ModifierOf(p, 1));
  return kUnknownKey;
}

enum class Parse { kKey, kNeedMore };

// Decodes the character key that starts at `b[at]` (not an ESC). Sets *key
// and *used (bytes taken from `at` on).
Parse ParseCharacter(const std::deque<uint8_t>& b, size_t at, bool ended,
                     int* key, size_t* used) {
  const size_t n = b.size() - at;
  const uint8_t first = b[at];
  *used = 1;
  if (first < 0x80) {
    *key = KeyFromAsciiByte(first);
    return Parse::kKey;
  }
  // UTF-8: the lead byte says how many continuation bytes follow; the
  // second byte's range excludes overlong forms, surrogates and values past
  // U+10FFFF.
  size_t need;
  char32_t cp;
  uint8_t low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    need = 1;
    cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    need = 2;
    cp = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    need = 3;
    cp = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    *key = first;
    return Parse::kKey;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (k >= n) {
      if (!ended) return Parse::kNeedMore;
      *key = first;
      return Parse::kKey;
    }
    const uint8_t c = b[at + k];
    if (c < low || c > high) {
      *key = first;
      return Parse::kKey;
    }
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  *key = KeyFromCodePoint(cp);
  *used = need + 1;
  return Parse::kKey;
}

// ESC followed by a byte that starts no sequence, as a terminal sends Alt
// with a key: Alt with the character that follows, or Escape alone when that
// key keeps its own meaning.
Parse ParseAlt(const std::deque<uint8_t>& b, bool ended, int* key,
               size_t* used) {
  *used = 1;
  *key = kEscape;
  if (b[1] == 0x1B) {
    // Alt with Escape, a key with no code of its own; unless the second
    // ESC begins a sequence (some terminals send Alt with a cursor key so),
    // which is then a key of its own after the Escape.
    if (b.size() < 3 && !ended) return Parse::kNeedMore;
    if (b.size() >= 3 && (b[2] == '[' || b[2] == 'O')) return Parse::kKey;
    *key = kUnknownKey;
    *used = 2;
    return Parse::kKey;
  }
  int next;
  size_t next_used;
  if (ParseCharacter(b, 1, ended, &next, &next_used) == Parse::kNeedMore) {
    return Parse::kNeedMore;
  }
  const int alt = AltKey(next);
  if (alt < 0) return Parse::kKey;
  *key = alt;
  *used = 1 + next_used;
  return Parse::kKey;
}

// ESC `intro` and the parameter bytes up to `end` (not included) that no
// final byte ends: with nothing after the intro, Alt with the bracket (or
// the O), or Escape alone; a broken sequence is dropped up to the byte that
// broke it.
Parse NoSequence(uint8_t intro, size_t end, bool alt, int* key, size_t* used) {
  if (end > 2) {
    *key = kUnknownKey;
    *used = end;
  } else if (alt) {
    *key = kAltBase + intro;
    *used = 2;
  } else {
    *key = kEscape;
    *used = 1;
  }
  return Parse::kKey;
}

// Decodes the key at the front of `b`. Sets *key and *used (bytes taken).
Parse ParseFront(const std::deque<uint8_t>& b, bool ended,
                 KeyDecoder::EscapeMode mode, int* key, size_t* used) {
  const size_t n = b.size();
  const uint8_t first = b[0];
  *used = 1;
  if (first != 0x1B) return ParseCharacter(b, 0, ended, key, used);
  if (n == 1) {
    if (!ended) return Parse::kNeedMore;
    *key = kEscape;
    return Parse::kKey;
  }
  const bool alt = mode == KeyDecoder::EscapeMode::kAlt;
  const uint8_t intro = b[1];
  if (intro != '[' && intro != 'O') {
    if (alt) return ParseAlt(b, ended, key, used);
    *key = kEscape;
    return Parse::kKey;
  }
  size_t i = 2;
  while (i < n && IsParamByte(b[i]) && i < kMaxSequence) ++i;
  while (i < n && IsIntermediateByte(b[i]) && i < kMaxSequence) ++i;
  if (i == n) {
    if (!ended) return Parse::kNeedMore;
    // Cut short by the end of the input.
    return NoSequence(intro, i, alt, key, used);
  }
  if (!IsFinalByte(b[i])) return NoSequence(intro, i, alt, key, used);
  const char final = static_cast<char>(b[i]);
  if (intro == '[' && final == '[' && i == 2) {
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (n == 3) {
      if (!ended) return Parse::kNeedMore;
      *key = kUnknownKey;
      *used = 3;
      return Parse::kKey;
    }
    const uint8_t c = b[3];
    if (c >= 'A' && c <= 'E') {
      *key = kF1 + (c - 'A');
      *used = 4;
    } else {
      *key = kUnknownKey;
      *used = 3;
    }
    return Parse::kKey;
  }
  std::string params;
  for (size_t j = 2; j < i; ++j) params.push_back(static_cast<char>(b[j]));
  *key = DecodeEscapeSequence(static_cast<char>(intro), params, final);
  *used = i + 1;
  return Parse::kKey;
}

}  // namespace

int KeyFromCodePoint(char32_t cp) {
  if (cp < 0x80) return KeyFromAsciiByte(static_cast<uint8_t>(cp));
  const int byte = UnicodeToCp437(cp);
  if (byte < 0) return kUnknownKey;
  // A glyph is the character it shows, never the control key of its byte.
  return byte < 0x20 ? kGlyphBase + byte : byte;
}

int AltKey(int key) {
  // Ctrl-C is the interrupt key whatever comes before it.
  if (key == kEscape || key == kCtrlC) return -1;
  // Alt with a glyph has no code of its own: Alt with its byte would be
  // Alt with that control key.
  if (key == kUnknownKey || IsGlyphKey(key)) return kUnknownKey;
  if (IsCharacterKey(key)) return kAltBase + static_cast<uint8_t>(key);
  return -1;
}

int ModifiedKey(int base, int modifier) {
  if (modifier == 1) return base;
  if (IsFunctionKey(base)) {
    int n = (base - kF1) % 12;
    switch (modifier) {
      case 2:
        return kShiftF1 + n;
      case 3:
      case 4:
        return kAltF1 + n;
      case 5:
      case 6:
        return kCtrlF1 + n;
      default:
        return kUnknownKey;
    }
  }
  if (modifier == 2) return base;
  if (modifier != 5 && modifier != 6) return kUnknownKey;
  switch (base) {
    case kUp:
      return kCtrlUp;
    case kDown:
      return kCtrlDown;
    case kLeft:
      return kCtrlLeft;
    case kRight:
      return kCtrlRight;
    case kHome:
      return kCtrlHome;
    case kEnd:
      return kCtrlEnd;
    case kPageUp:
      return kCtrlPageUp;
    case kPageDown:
      return kCtrlPageDown;
    case kInsert:
      return kCtrlInsert;
    case kDelete:
      return kCtrlDelete;
    default:
      return kUnknownKey;
  }
}

void KeyDecoder::Feed(uint8_t byte) { pending_.push_back(byte); }

void KeyDecoder::EndOfInput() { ended_ = true; }

bool KeyDecoder::Next(int* key) {
  if (pending_.empty()) return false;
  size_t used = 0;
  if (ParseFront(pending_, ended_, mode_, key, &used) == Parse::kNeedMore) {
    return false;
  }
  pending_.erase(pending_.begin(), pending_.begin() + used);
  return true;
}

}  // namespace terminal
