// Where the sort's records come from and where they go. A record is at most
// kSortRecordSize bytes; the bytes past its end count as spaces.
//
// Each call returns a Status; a failure the sort reports under a number of
// its own carries it as Status::number(), and the sort reports any other
// failure as its own failure 223. Each call is a point where the sort looks
// for an interrupt once it returns, before it looks at the result.
#ifndef VELMORAN_SORT_RECORD_IO_H_
#define VELMORAN_SORT_RECORD_IO_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace velmoran {

inline constexpr size_t kSortRecordSize = 80;

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Makes the records ready to be read. `work_dir` is where the sort keeps
  // its work files; the source may make files of its own there.
  virtual platform::Status Open(const std::string& work_dir) = 0;
  // The next record into *record (its bytes stay valid until the next call;
  // at most kSortRecordSize of them are used), or *at_end when there is
  // none. Requires Open() to have succeeded.
  virtual platform::Status Next(std::string_view* record, bool* at_end) = 0;
  // Ends the reading, once every record was read.
  virtual platform::Status Close() = 0;
  // Ends a reading that stopped early, after a failure; nothing when the
  // source is not open.
  virtual platform::Status CloseAfterFailure() = 0;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Makes the sink ready to take the records in order. `work_dir` is where
  // the sort keeps its work files; the sink may make files of its own there.
  // Opened only once every record has been read, and once the sort needs no
  // more memory.
  virtual platform::Status Open(const std::string& work_dir) = 0;
  // Takes the next record.
  virtual platform::Status Put(std::string_view record) = 0;
  // Ends the writing: every record was put.
  virtual platform::Status Close() = 0;
  // Ends a writing that stopped early, after a failure; nothing when the
  // sink is not open.
  virtual platform::Status CloseAfterFailure() = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_RECORD_IO_H_
