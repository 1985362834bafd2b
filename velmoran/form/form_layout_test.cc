/*
 * Checks the entry form's picture against a fixed copy of its rows and against the field table.
 * The drawing tests go through EntryForm::Display onto a fake screen and read rows back, while the
 * bracket test compares FormLine with kFormFields directly. Screen columns count from 1 and
 * strings from 0, so column 27 is read as index 26.
 */
#include "velmoran/form/form_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/fake_terminal_testutil.h"
#include "velmoran/form/form.h"

namespace velmoran {
namespace {

// The form as an operator sees it on a PC screen, columns 10 to 60, in code
// page 437: 0xDA 0xC4 0xBF 0xB3 0xC3 0xB4 0xC0 0xD9 are the frame.
std::string Bar(char left, char right) {
  return left + std::string(49, '\xC4') + right;
}

// Entry 0 is row 3. The rows are written out rather than taken from FormLine, so an error there
// cannot hide here.
const std::string kExpected[13] = {
    Bar('\xDA', '\xBF'),
    "\xB3 IN/OUT ASCII TAGLINE SORT FILES                 \xB3",
    Bar('\xC3', '\xB4'),
    "\xB3                                                 \xB3",
    "\xB3 FILENAME IN:  [            ]                    \xB3",
    "\xB3                                                 \xB3",
    "\xB3 FILENAME OUT: [            ]                    \xB3",
    "\xB3                                                 \xB3",
    "\xB3 ASCENDING ORDER: [ ]  DESCENDING ORDER: [ ]     \xB3",
    "\xB3                                                 \xB3",
    "\xB3 USE <TAB> KEY TO TAB DOWN                       \xB3",
    "\xB3 PRESS <ENTER> KEY WHEN DONE!                    \xB3",
    Bar('\xC0', '\xD9'),
};

TEST(FormLayoutTest, DisplayDrawsTheThirteenLinesByteForByteOnAClearScreen) {
  terminal::FakeScreen screen;
  // Filling with '#' first makes anything Display leaves undrawn show up in the comparisons.
  for (int row = 1; row <= 25; ++row) screen.Put(row, 1, std::string(80, '#'));
  terminal::ScriptKeyboard keyboard;
  EntryForm form(&screen, &keyboard, {});
  form.Display(TransferRecord::Blank());

  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    std::string line = screen.Row(row);
    if (row < 3 || row > 15) {
      EXPECT_EQ(line, std::string(80, ' '));
      continue;
    }
    // Guards the table itself: a mistyped literal fails here, before its row is compared.
    ASSERT_EQ(kExpected[row - 3].size(), 51u);
    EXPECT_EQ(line.substr(0, 9), std::string(9, ' '));
    EXPECT_EQ(line.substr(9, 51), kExpected[row - 3]);
    EXPECT_EQ(line.substr(60), std::string(20, ' '));
  }
}

TEST(FormLayoutTest, FieldsLieExactlyBetweenTheirBrackets) {
  for (const FormField& field : kFormFields) {
    SCOPED_TRACE(field.offset);
    std::string line = FormLine(field.row);
    // For FILENAME IN this is 27 - 10 = 17, with '[' at 16 and ']' at 17 + 12 = 29.
    int first = field.col - kFormLeftCol;  // index of the field's first byte
    EXPECT_EQ(line[first - 1], '[');
    EXPECT_EQ(line.substr(first, field.length), std::string(field.length, ' '));
    EXPECT_EQ(line[first + field.length], ']');
  }
}

TEST(FormLayoutTest, DisplayShowsTheRecordInTheFieldsWithHighBytesKept) {
  terminal::FakeScreen screen;
  terminal::ScriptKeyboard keyboard;
  EntryForm form(&screen, &keyboard, {});
  TransferRecord record = TransferRecord::Blank();
  std::memcpy(record.filename_in(), "tags.txt", 8);
  // Twelve bytes fill the field exactly, with high bytes and inner spaces, so stopping at a blank
  // or dropping the top bit would show.
  std::memcpy(record.filename_out(), "\x82t\xE9.OUT \xFF  Z", 12);
  record.ascending_order() = 'A';
  record.descending_order() = '\x80';
  form.Display(record);

  EXPECT_EQ(screen.Row(7).substr(26, 12), "tags.txt    ");
  EXPECT_EQ(screen.Row(9).substr(26, 12), "\x82t\xE9.OUT \xFF  Z");
  EXPECT_EQ(screen.Row(11)[29], 'A');
  EXPECT_EQ(screen.Row(11)[52], '\x80');
  // The brackets stay where they are.
  EXPECT_EQ(screen.Row(7)[25], '[');
  EXPECT_EQ(screen.Row(7)[38], ']');
  EXPECT_EQ(screen.Row(11)[53], ']');
}

}  // namespace
}  // namespace velmoran
