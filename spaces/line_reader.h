// Splits an input file into the trimmer's lines.
//
// A carriage return ends a line (a line feed right after it goes with it); a
// line feed alone is data, and a carriage return right after such a line
// feed is data too; NUL bytes are dropped; a byte 0x1A or the end of the data
// ends the file for good. A line holds at most kMaxLineBytes bytes.
//
// Every read of a block first looks at the interrupt flag: when it is set,
// the call that needed the block fails with EINTR, however long the line, and
// a read that waits for data ends at an interrupt the same way.
#ifndef SPACES_LINE_READER_H_
#define SPACES_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "spaces/failure_report.h"

namespace spaces {

inline constexpr size_t kMaxLineBytes = 32766;

class LineReader {
 public:
  // Reads `fd` (not owned) through `fs` in blocks of up to `buffer_size`
  // bytes into `buffer`; lines that do not lie whole in one block are put
  // together in `line_store`, which must hold kMaxLineBytes bytes. None of
  // them is owned; all must outlive the reader. `never_waits` tells that
  // `fd` is a regular file, whose reads never wait: they are made without
  // the wait an interrupt can end (the flag is still looked at before each).
  LineReader(platform::FileSystem* fs, int fd, char* buffer, size_t buffer_size,
             char* line_store, bool never_waits = false);

  // The end-of-file test: looks at the next byte without consuming it.
  // Sets *at_end when it would be 0x1A or there is none. Fails as the
  // failed read did.
  platform::Status AtEnd(bool* at_end);

  // Reads the next line, without its line end, into *line; the bytes stay
  // valid until the next call. Requires AtEnd() to have said no. Fails as
  // a failed read did, or with the program's own kLineTooLong for a line
  // longer than kMaxLineBytes.
  platform::Status ReadLine(std::string_view* line);

  // The unread bytes of the current block, for a caller that takes whole
  // lines itself (and then calls Consume): empty when there are none or the
  // reader is in the middle of something.
  std::string_view Pending();
  // Marks the first `n` bytes of Pending() as read; they must end at a line
  // end that the reader would have ended a line at.
  void Consume(size_t n) { pos_ += n; }

  // Before anything is read of the input: reads on into the buffer until
  // what it holds has an LF, fills it, or the data ends; *bytes shows what
  // it holds. Fails as a failed read did.
  platform::Status LookAhead(std::string_view* bytes);
  // The raw bytes of the file, a block at a time, for a caller that takes
  // them all itself (and then calls Consume): the unread bytes of the
  // block, reading the next one when none are left; empty at the end of
  // the data. No byte is special here. Fails as a failed read did.
  platform::Status NextBytes(std::string_view* bytes);

  // How many reads of the file were made so far.
  int64_t reads() const { return reads_; }

  // Called before a read that would wait for the data (a pipe or a FIFO
  // with nothing in it yet), while the reader waits for nothing else. When
  // it fails, the read is not made and the call that needed it fails so.
  void set_before_wait(std::function<platform::Status()> before_wait) {
    before_wait_ = std::move(before_wait);
  }

 private:
  // One step of a line's scan from pos_ (before end_): more of the line to
  // scan, the line ended (its bytes end at *stop), or the line grew too
  // long. ScanData reads up to the next special byte; ScanAfterLineFeed
  // one byte after a line feed, where a carriage return is data.
  enum class Scan { kMore, kLineEnd, kTooLong };
  Scan ScanData(size_t* stop);
  Scan ScanAfterLineFeed(size_t* stop);
  // Makes sure a byte is at pos_ unless the data has ended (*have false).
  platform::Status Ensure(bool* have);
  // One read into buffer_[at, buffer_size_), *n bytes.
  platform::Status ReadAt(size_t at, size_t* n);
  // Consumes the line feed that follows a line-ending carriage return.
  platform::Status SkipLineFeed();
  // Moves the bytes [span_, pos_) of the buffer to the line store; false
  // when the line would grow too long.
  bool SpanToStore() { return SpanToStore(pos_); }
  bool SpanToStore(size_t stop);

  platform::FileSystem* fs_;
  int fd_;
  char* buffer_;
  size_t buffer_size_;
  char* line_store_;
  bool never_waits_;
  size_t pos_ = 0;       // next unread byte of the buffer
  size_t end_ = 0;       // end of the valid bytes of the buffer
  size_t span_ = 0;      // start of the bytes of the current line in the buffer
  size_t line_len_ = 0;  // bytes of the current line in the line store
  bool data_ended_ = false;  // a read returned no bytes
  bool ended_ = false;       // the file is at its end, for good
  bool skip_line_feed_ = false;
  bool after_line_feed_ = false;  // the line's last byte was a line feed
  int64_t reads_ = 0;
  std::function<platform::Status()> before_wait_;
};

// The length of `line` without the blanks (0x20, and with `tabs` 0x09) at
// its end.
size_t TrimmedLength(std::string_view line, bool tabs = false);

}  // namespace spaces

#endif  // SPACES_LINE_READER_H_
