// Where the entry form lies on the 25 x 80 screen: its 13 literal lines
// (code page 437 frame and captions) and its four input fields.
#ifndef VELMORAN_FORM_FORM_LAYOUT_H_
#define VELMORAN_FORM_FORM_LAYOUT_H_

#include <string>

#include "terminal/terminal.h"
#include "velmoran/form/transfer_record.h"

namespace velmoran {

inline constexpr int kFormFirstRow = 3;
inline constexpr int kFormLastRow = 15;
inline constexpr int kFormLeftCol = 10;
inline constexpr int kFormWidth = 51;  // columns 10 to 60
inline constexpr int kMessageRow = 25;

// An input field: its screen position and its bytes in the transfer record.
struct FormField {
  int row;
  int col;
  int offset;  // into TransferRecord::bytes
  int length;
};

inline constexpr int kFieldCount = 4;
// In visiting order: FILENAME-IN, FILENAME-OUT, ASCENDING-ORDER,
// DESCENDING-ORDER.
inline constexpr FormField kFormFields[kFieldCount] = {
    {7, 27, 0, kFilenameLength},
    {9, 27, kFilenameLength, kFilenameLength},
    {11, 30, 2 * kFilenameLength, 1},
    {11, 53, 2 * kFilenameLength + 1, 1},
};

// The literal line drawn on `row` (3 to 15): kFormWidth code page 437 bytes.
std::string FormLine(int row);

// Draws the 13 literal lines, then each field with its bytes from `record`.
void DrawForm(terminal::Screen* screen, const TransferRecord& record);

// Draws field `index` (0 to kFieldCount - 1) with its bytes from `record`.
void DrawField(terminal::Screen* screen, const TransferRecord& record,
               int index);

}  // namespace velmoran

#endif  // VELMORAN_FORM_FORM_LAYOUT_H_
