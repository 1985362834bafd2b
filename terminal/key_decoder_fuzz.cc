// Fuzzes the key decoder on any byte stream, made either way for an ESC that
// begins no sequence.
//
// Every key is one of terminal/keys.h (never one of the read results that
// are not keys); the keys are the same whether the bytes come all at once,
// one at a time, or in chunks of any size; at the end of the input every
// byte is used up, so a byte fed afterwards comes out as itself; each key
// takes at least one byte, and bytes with no escape and no UTF-8 lead are
// one key each. Made for a stream, the decoder never gives Alt with a key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/keys.h"

namespace {

using terminal::KeyDecoder;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

bool KeyInRange(int key) {
  if (terminal::IsCharacterKey(key)) return true;
  if (key >= terminal::kFirstExtended && key <= terminal::kCtrlBreak)
    return true;
  if (terminal::IsFunctionKey(key)) return true;
  if (terminal::IsGlyphKey(key)) return true;
  if (key >= terminal::kAltBase && key <= terminal::kAltBase + 0xFF)
    return key != terminal::kAltBase + terminal::kEscape &&
           key != terminal::kAltBase + terminal::kCtrlC;
  return key == terminal::kUnknownKey;
}

void Drain(KeyDecoder* d, std::vector<int>* keys) {
  int key;
  while (d->Next(&key)) {
    Check(KeyInRange(key), "a key out of range");
    keys->push_back(key);
  }
}

// Feeds `data` in chunks whose sizes come from `sizes` (cycled; 0 means
// one byte), taking keys after each chunk, then ends the input.
std::vector<int> Decode(KeyDecoder::EscapeMode mode, const uint8_t* data,
                        size_t size, const std::vector<size_t>& sizes) {
  KeyDecoder d(mode);
  std::vector<int> keys;
  size_t i = 0;
  for (size_t chunk = 0; i < size; ++chunk) {
    size_t n = sizes.empty() ? size : sizes[chunk % sizes.size()];
    if (n == 0) n = 1;
    for (size_t k = 0; k < n && i < size; ++k) d.Feed(data[i++]);
    Drain(&d, &keys);
  }
  d.EndOfInput();
  Drain(&d, &keys);
  // Nothing is held back after the end: a byte fed now is the next key.
  d.Feed('z');
  int key = 0;
  Check(d.Next(&key) && key == 'z', "bytes held back after the end");
  Check(!d.Next(&key), "a key from nothing");
  return keys;
}

void CheckDecoder(KeyDecoder::EscapeMode mode, const uint8_t* data,
                  size_t size) {
  const std::vector<int> at_once = Decode(mode, data, size, {});
  const std::vector<int> by_byte = Decode(mode, data, size, {1});
  Check(at_once == by_byte, "keys differ fed byte by byte");
  // Chunk sizes from the bytes themselves, 1 to 8.
  std::vector<size_t> sizes;
  for (size_t i = 0; i < size && i < 16; ++i) sizes.push_back(data[i] % 8 + 1);
  Check(Decode(mode, data, size, sizes) == at_once,
        "keys differ fed in chunks");

  Check(at_once.size() <= size, "more keys than bytes");
  if (mode == KeyDecoder::EscapeMode::kEscape) {
    for (int key : at_once) {
      Check(key < terminal::kAltBase || key > terminal::kAltBase + 0xFF,
            "Alt with a key from a stream");
    }
  }
  Check(size == 0 || !at_once.empty(), "bytes gave no key");
  bool plain = true;
  for (size_t i = 0; i < size; ++i) plain &= data[i] != 0x1B && data[i] < 0xC2;
  if (plain) {
    Check(at_once.size() == size, "plain bytes are not one key each");
    for (size_t i = 0; i < size; ++i) {
      const int want = data[i] == 0x7F ? terminal::kBackspace : data[i];
      Check(at_once[i] == want, "a plain byte changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecoder(KeyDecoder::EscapeMode::kEscape, data, size);
  CheckDecoder(KeyDecoder::EscapeMode::kAlt, data, size);
  return 0;
}
