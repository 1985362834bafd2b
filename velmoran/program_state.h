// The sort utility's program state: the four form fields, the return code
// and the three file descriptions, alive for the whole process.
#ifndef VELMORAN_PROGRAM_STATE_H_
#define VELMORAN_PROGRAM_STATE_H_

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "velmoran/form/transfer_record.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

struct ProgramState {
  // Every character field starts as spaces, never zero bytes.
  ProgramState() {
    std::memset(filename_in, ' ', sizeof filename_in);
    std::memset(filename_out, ' ', sizeof filename_out);
    std::memset(tagline_in_area, ' ', sizeof tagline_in_area);
    std::memset(tagline_out_area, ' ', sizeof tagline_out_area);
    std::memset(sort_area, ' ', sizeof sort_area);
  }

  char filename_in[kFilenameLength];
  char filename_out[kFilenameLength];
  char ascending_order = ' ';   // shown and editable, never consulted
  char descending_order = ' ';  // it alone decides the order
  int16_t return_code = 0;
  bool setup_done = false;

  // The record areas the file descriptions are bound to.
  char tagline_in_area[kRecordSize];
  char tagline_out_area[kRecordSize];
  char sort_area[kRecordSize];

  // Bound at the first-time set-up; null before it.
  std::unique_ptr<TaglineFile> tagline_file_in;
  std::unique_ptr<TaglineFile> tagline_file_out;
};

// The transfer record from the four fields, and back.
TransferRecord FillTransferRecord(const ProgramState& state);
void CopyTransferRecord(const TransferRecord& record, ProgramState* state);

}  // namespace velmoran

#endif  // VELMORAN_PROGRAM_STATE_H_
