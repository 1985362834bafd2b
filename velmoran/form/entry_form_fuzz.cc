// Fuzzes the entry form with any key stream.
//
// Between keys (at every key read) the form must hold: the cursor on a
// field, at 0 to its length (length + 1 only past the last field), and
// shown there on the screen; the 13 literal lines intact with each field
// drawn in its brackets exactly as its value stands; no byte below 0x20 in
// a field unless a glyph key typed one; the message line holding just the
// message now showing; one beep for each key that produced a message. A key
// that produced a message changed no field and, but for Tab past the last
// field, did not move the cursor; only "You have lost data from the end of the
// field" reports a change that was made. Each accept ends as its last key says.
// The form is accepted again and again until the keys are used up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"
#include "velmoran/form/form.h"
#include "velmoran/form/form_layout.h"

namespace {

using velmoran::EntryForm;
using velmoran::kFormFields;

constexpr char kAbortPrompt[] = "Abort - Y/N ? ";
constexpr char kLostData[] = "You have lost data from the end of the field";
constexpr int kNoKey = -1;
constexpr int kCtrlK = terminal::Ctrl('K');

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

// The keys a fuzz byte can stand for besides the bytes 0x00 to 0x7F and
// 0xC0 to 0xFF, which are themselves.
constexpr int kSpecialKeys[] = {
    terminal::kUp,
    terminal::kDown,
    terminal::kLeft,
    terminal::kRight,
    terminal::kHome,
    terminal::kEnd,
    terminal::kPageUp,
    terminal::kPageDown,
    terminal::kInsert,
    terminal::kDelete,
    terminal::kShiftTab,
    terminal::kCtrlLeft,
    terminal::kCtrlRight,
    terminal::kCtrlUp,
    terminal::kCtrlDown,
    terminal::kCtrlHome,
    terminal::kCtrlEnd,
    terminal::kCtrlPageUp,
    terminal::kCtrlPageDown,
    terminal::kCtrlInsert,
    terminal::kCtrlDelete,
    terminal::kF1,
    terminal::kF1 + 11,
    terminal::kShiftF1 + 3,
    terminal::kCtrlF1 + 5,
    terminal::kAltF1 + 9,
    terminal::kAltBase + 'x',
    terminal::kAltBase + terminal::kEnter,
    terminal::kAltBase + terminal::kTab,
    terminal::kGlyphBase + terminal::kEnter,
    terminal::kGlyphBase + terminal::kCtrlC,
    terminal::kGlyphBase + kCtrlK,
    terminal::kGlyphBase + 0x1A,
    terminal::kUnknownKey,
    terminal::kResize,
    terminal::kInterrupted,
    terminal::kCtrlBreak,
    0x80,
    0xA5,
    0xBF,
};
constexpr int kSpecialCount = sizeof kSpecialKeys / sizeof kSpecialKeys[0];

struct State {
  velmoran::TransferRecord values;
  int field;
  int cursor;
  bool insert;
  std::string message;
};

State Snapshot(const EntryForm& form) {
  return State{form.values(), form.current_field(), form.cursor_position(),
               form.insert_mode(), form.message()};
}

// Hands out the fuzzed keys and checks the form before each one.
class CheckingKeyboard : public terminal::Keyboard {
 public:
  CheckingKeyboard(const uint8_t* data, size_t size,
                   const terminal::FakeScreen* screen)
      : data_(data), size_(size), screen_(screen) {}

  void Watch(const EntryForm* form) {
    form_ = form;
    last_key_ = kNoKey;
    in_prompt_ = last_in_prompt_ = false;
  }
  bool used_up() const { return next_ >= size_; }
  int last_key() const { return last_key_; }
  bool last_key_answered_prompt() const { return last_in_prompt_; }

  int ReadKey() override {
    // The abort prompt reads its answer here too; it stays through a
    // resize.
    in_prompt_ =
        last_in_prompt_ ? last_key_ == terminal::kResize : last_key_ == kCtrlK;
    CheckForm();
    last_in_prompt_ = in_prompt_;
    last_key_ = NextKey();
    before_ = Snapshot(*form_);
    beeps_ = screen_->beeps();
    return last_key_;
  }
  bool KeyWaiting() override { return !used_up(); }
  void DiscardTypeAhead() override { next_ = size_; }

  // The state between keys; after the previous key's effects.
  void CheckForm() const {
    const State now = Snapshot(*form_);
    Check(now.field >= 0 && now.field < velmoran::kFieldCount, "field");
    const int length = kFormFields[now.field].length;
    const int last = velmoran::kFieldCount - 1;
    Check(now.cursor >= 0 && now.cursor <= length + (now.field == last ? 1 : 0),
          "cursor out of range");
    for (char c : now.values.bytes) {
      Check(static_cast<unsigned char>(c) >= 0x20 || glyph_typed_,
            "a control byte stored without its glyph");
    }
    for (int row = velmoran::kFormFirstRow; row <= velmoran::kFormLastRow;
         ++row) {
      std::string want = velmoran::FormLine(row);
      for (const velmoran::FormField& f : kFormFields) {
        if (f.row != row) continue;
        Check(want[f.col - velmoran::kFormLeftCol - 1] == '[' &&
                  want[f.col - velmoran::kFormLeftCol + f.length] == ']',
              "a field outside its brackets");
        want.replace(f.col - velmoran::kFormLeftCol, f.length,
                     now.values.bytes + f.offset, f.length);
      }
      Check(screen_->Row(row).substr(velmoran::kFormLeftCol - 1,
                                     velmoran::kFormWidth) == want,
            "the form on the screen differs from the fields");
    }
    std::string message = now.message;
    while (!message.empty() && message.back() == ' ') message.pop_back();
    Check(screen_->TrimmedRow(velmoran::kMessageRow) == message,
          "the message line");
    if (in_prompt_) {
      Check(now.message == kAbortPrompt, "the abort prompt is not showing");
      Check(screen_->cursor_row() == velmoran::kMessageRow &&
                screen_->cursor_col() == 1 + 14,
            "cursor of the abort prompt");
    } else {
      const velmoran::FormField& f = kFormFields[now.field];
      Check(screen_->cursor_row() == f.row &&
                screen_->cursor_col() == f.col + std::min(now.cursor, length),
            "screen cursor away from the field");
    }
    if (last_key_ == kNoKey || last_key_ == terminal::kResize) return;
    if (in_prompt_ || last_in_prompt_) {
      Check(std::memcmp(now.values.bytes, before_.values.bytes,
                        sizeof now.values.bytes) == 0,
            "the abort prompt changed a field");
      return;
    }
    const bool produced = !now.message.empty();
    Check(screen_->beeps() - beeps_ == (produced ? 1 : 0),
          "beeps and messages differ");
    if (produced && now.message != kLostData) {
      Check(std::memcmp(now.values.bytes, before_.values.bytes,
                        sizeof now.values.bytes) == 0,
            "a refused key changed a field");
      Check(now.insert == before_.insert, "a refused key changed the mode");
      if (last_key_ != terminal::kTab) {
        Check(now.field == before_.field && now.cursor == before_.cursor,
              "a refused key moved the cursor");
      }
    }
  }

 private:
  int NextKey() {
    if (next_ >= size_) return terminal::kEndOfInput;
    const uint8_t b = data_[next_++];
    if (b < 0x80 || b >= 0xC0) return b;
    const int key = kSpecialKeys[(b - 0x80) % kSpecialCount];
    glyph_typed_ |= terminal::IsGlyphKey(key);
    return key;
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  const terminal::FakeScreen* screen_;
  const EntryForm* form_ = nullptr;
  int last_key_ = kNoKey;
  State before_{};
  int beeps_ = 0;
  bool in_prompt_ = false;       // the form waits for the prompt's answer
  bool last_in_prompt_ = false;  // the last key answered the prompt
  bool glyph_typed_ = false;     // a glyph key has been handed out
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::ClearInterruptPending();
  terminal::FakeScreen screen;
  EntryForm::Options options;
  options.lf_is_enter = (data[0] & 1) != 0;
  CheckingKeyboard keyboard(data + 1, size - 1, &screen);
  EntryForm form(&screen, &keyboard, options);
  velmoran::TransferRecord record = velmoran::TransferRecord::Blank();
  form.Display(record);
  for (int round = 0; round < 1000; ++round) {
    keyboard.Watch(&form);
    EntryForm::Outcome outcome = form.Accept(&record);
    Check(std::memcmp(record.bytes, form.values().bytes, sizeof record.bytes) ==
              0,
          "the record handed back differs from the fields");
    const int key = keyboard.last_key();
    const bool ctrl_c = key == terminal::kCtrlC;
    const bool brk = key == terminal::kCtrlBreak;
    Check(platform::InterruptPending() == (ctrl_c || brk),
          "interrupt flag and keys differ");
    switch (outcome) {
      case EntryForm::Outcome::kEnter:
        Check(key == terminal::kEnter || key == terminal::kEndOfInput ||
                  ctrl_c || (options.lf_is_enter && key == terminal::kLineFeed),
              "ended by a key that is not Enter");
        if (!ctrl_c) keyboard.CheckForm();
        break;
      case EntryForm::Outcome::kAbort:
        Check((key == 'y' || key == 'Y') && keyboard.last_key_answered_prompt(),
              "aborted without Ctrl-K and Y");
        Check(screen.cursor_row() == velmoran::kMessageRow &&
                  screen.cursor_col() == 1,
              "cursor after the abort");
        break;
      case EntryForm::Outcome::kInterrupted:
        Check(key == terminal::kInterrupted || brk, "interrupted by a key");
        break;
    }
    platform::ClearInterruptPending();
    if (keyboard.used_up()) break;
  }
  return 0;
}
