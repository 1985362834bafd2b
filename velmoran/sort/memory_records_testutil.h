// A record source and a record sink held in memory, for the sort engine's
// tests: each can fail a chosen call with a chosen status and records the
// calls made to it.
#ifndef VELMORAN_SORT_MEMORY_RECORDS_TESTUTIL_H_
#define VELMORAN_SORT_MEMORY_RECORDS_TESTUTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "velmoran/sort/record_io.h"

namespace velmoran::testing {

// Which call of a source or sink fails, and how.
struct RecordFault {
  enum class Call { kNone, kOpen, kNext, kPut, kClose, kCloseAfterFailure };
  Call call = Call::kNone;
  int nth = 0;  // for kNext and kPut: the record (from 0)
  platform::Status status;
};

class MemorySource : public RecordSource {
 public:
  explicit MemorySource(std::vector<std::string> records,
                        RecordFault fault = {})
      : records_(std::move(records)), fault_(fault) {}

  platform::Status Open(const std::string& work_dir) override;
  platform::Status Next(std::string_view* record, bool* at_end) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

  bool is_open() const { return open_; }
  // The calls made, by name, in order ("open", "next", "close", ...);
  // consecutive "next" calls are recorded once.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  void Note(const char* call);
  std::vector<std::string> records_;
  RecordFault fault_;
  size_t next_ = 0;
  bool open_ = false;
  std::vector<std::string> calls_;
};

class MemorySink : public RecordSink {
 public:
  explicit MemorySink(RecordFault fault = {}) : fault_(fault) {}

  platform::Status Open(const std::string& work_dir) override;
  platform::Status Put(std::string_view record) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

  bool is_open() const { return open_; }
  const std::vector<std::string>& records() const { return records_; }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  void Note(const char* call);
  RecordFault fault_;
  bool open_ = false;
  std::vector<std::string> records_;
  std::vector<std::string> calls_;
};

}  // namespace velmoran::testing

#endif  // VELMORAN_SORT_MEMORY_RECORDS_TESTUTIL_H_
