/*
 * Builds the entry form's framed lines as text and puts them on the screen with the record's bytes
 * on top. DrawForm walks the rows through FormLine, then hands each field to DrawField, which can
 * also redraw one field alone. Nothing is kept between calls: the screen and the record come from
 * the caller.
 */
#include "velmoran/form/form_layout.h"

#include <string_view>

namespace velmoran {
namespace {

// Frame characters in code page 437.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kVertical = '\xB3';
constexpr char kLeftTee = '\xC3';
constexpr char kRightTee = '\xB4';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';

constexpr int kInnerWidth = kFormWidth - 2;

std::string Rule(char left, char right) {
  return left + std::string(kInnerWidth, kHorizontal) + right;
}

std::string Text(std::string_view inner) {
  std::string line(1, kVertical);
  line += inner;
  // Pads, or would cut, to 50 bytes, so the closing frame byte is the 51st whatever the caption's
  // length.
  line.resize(1 + kInnerWidth, ' ');
  line += kVertical;
  return line;
}

}  // namespace

std::string FormLine(int row) {
  switch (row) {
    case 3:
      return Rule(kTopLeft, kTopRight);
    case 4:
      return Text(" IN/OUT ASCII TAGLINE SORT FILES");
    case 5:
      return Rule(kLeftTee, kRightTee);
    case 7:
      return Text(" FILENAME IN:  [            ]");
    case 9:
      return Text(" FILENAME OUT: [            ]");
    case 11:
      return Text(" ASCENDING ORDER: [ ]  DESCENDING ORDER: [ ]");
    case 13:
      return Text(" USE <TAB> KEY TO TAB DOWN");
    case 14:
      return Text(" PRESS <ENTER> KEY WHEN DONE!");
    case 15:
      return Rule(kBottomLeft, kBottomRight);
    default:
      // Rows 6, 8, 10 and 12 come here as empty framed lines.
      return Text("");
  }
}

void DrawForm(terminal::Screen* screen, const TransferRecord& record) {
  for (int row = kFormFirstRow; row <= kFormLastRow; ++row) {
    screen->Put(row, kFormLeftCol, FormLine(row));
  }
  // Fields go last: the captions hold blanks between their brackets, which would wipe values drawn
  // earlier.
  for (int i = 0; i < kFieldCount; ++i) DrawField(screen, record, i);
}

void DrawField(terminal::Screen* screen, const TransferRecord& record,
               int index) {
  const FormField& field = kFormFields[index];
  screen->Put(field.row, field.col,
              std::string_view(record.bytes + field.offset, field.length));
}

}  // namespace velmoran
