// Tag-line files: text files read and written as records of 80 characters,
// one file description per file, every operation leaving a status.
//
// A failing operation never ends the run: it leaves kNotFound, or kFailed
// with a code byte, in the status and the caller decides.
#ifndef VELMORAN_TAGLINES_TAGLINE_FILE_H_
#define VELMORAN_TAGLINES_TAGLINE_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "velmoran/taglines/record_codec.h"

namespace platform {
class ScopedFd;
}  // namespace platform

namespace velmoran {

struct FormedName;
struct ResolvedName;

inline constexpr int kNameLength = 12;
// The unit of the file's layout: positions are blocks of this size. A
// failed write leaves the whole lines of the bytes stored before it.
inline constexpr int kFileBlockSize = 4096;
// A regular file is read and written a piece of this many bytes at a time
// (a power of two, a multiple of the block, so a piece n always starts at
// n times its size).
inline constexpr uint32_t kFilePieceSize = 256 * 1024;
// The permission bits (less the umask) of a new output whose records come
// from no file that has its own: standard input.
inline constexpr mode_t kNewFileMode = 0666;

// The outcome of the last operation on a tag-line file.
enum class FileStatus : uint8_t {
  kOk,
  kNulAtEnd,  // a record read, cut short by a NUL escape at the data's end
  kAtEnd,     // no further record
  kNotFound,  // the input file is not there
  kAlreadyOpen,
  kNotOpen,
  kReadPastEnd,  // a read after the one that found no record
  kNotOpenForInput,
  kNotOpenForOutput,
  kFailed,  // the failure the code byte tells
};

// The code bytes of kFailed.
inline constexpr uint8_t kCodeNoMemory = 1;
inline constexpr uint8_t kCodeBadName = 4;
inline constexpr uint8_t kCodeDiskFull = 7;
inline constexpr uint8_t kCodeNoPath = 9;
inline constexpr uint8_t kCodeNotFound = 13;
inline constexpr uint8_t kCodeTooManyFiles = 14;
inline constexpr uint8_t kCodeCloseFailed = 23;
inline constexpr uint8_t kCodeOther = 24;
inline constexpr uint8_t kCodeTooFar = 26;
inline constexpr uint8_t kCodeWriteProtected = 30;
inline constexpr uint8_t kCodeNotReady = 33;
inline constexpr uint8_t kCodeAccessDenied = 65;

// Device and inode of an open or just closed file.
struct FileIdentity {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

class TaglineFile {
 public:
  enum class State { kClosed, kInput, kOutput };

  // `name_field` (kNameLength bytes, read afresh at every open) and
  // `record_area` (kRecordSize bytes) are not owned and must outlive the
  // description; so must `fs`. `piece_size` (a power of two from
  // kFileBlockSize up) is the most a read or write of a regular file takes
  // at once; a device, FIFO or socket written to takes kFileBlockSize.
  TaglineFile(std::string name, const char* name_field, char* record_area,
              platform::FileSystem* fs, uint32_t piece_size = kFilePieceSize);
  ~TaglineFile();
  TaglineFile(const TaglineFile&) = delete;
  TaglineFile& operator=(const TaglineFile&) = delete;

  // From now on every open finds `path`, a name given on the command line,
  // by ResolveGivenPath instead of the name field. `standard_input`: the
  // path leads to what standard input was ("-"), whose permission bits are
  // no file's to give a copy (see new_output_mode()).
  void UseGivenPath(std::string path, bool standard_input = false) {
    given_path_ = std::move(path);
    use_given_path_ = true;
    standard_input_ = standard_input;
  }

  // Requires the description closed. Nothing is read yet. The file is
  // found through its directory, and both stay held (the file with its read
  // lock) after Close(), until an output takes them over or lets them go
  // (see OpenOutput), the next open, or the destruction.
  //
  // A given path (UseGivenPath) that leads to a FIFO, a pipe, a device or a
  // socket is read to its end here, into an unnamed file in `copy_dir` (""
  // is the current directory), and the records are read from that copy; a
  // failed copy fails with its error number as the code byte (see
  // CopyStreamErrorNumber; an interrupt leaves kCodeOther).
  void OpenInput(const std::string& copy_dir = "");
  // Requires the description closed. The buffer for the pieces is had
  // first: without it (kCodeNoMemory) no file is touched. Creates the file
  // or empties it; a file held by another program, or one without any
  // write permission bit, is refused unchanged. A regular file's pieces
  // are written whole where their room could be reserved, else a block at
  // a time, so that a full disk or the file-size limit is met at the same
  // record, with the same blocks stored, as by a block at a time.
  //
  // An output that cannot be written by position (a FIFO, a pipe, a
  // terminal or another device) is written as standard output is: the
  // records go to an unnamed file in `spare_dir` ("" is the current
  // directory; 007 when its disk is full, 223 when it cannot be made), and
  // a successful Close() copies them out to the output through the
  // descriptor opened here (223 when a write there fails); after a failure
  // the output gets nothing more. A FIFO is written through an open of its
  // own for writing alone, so that a reader that leaves fails the write.
  //
  // `input` (not owned; may be null) is the description that read the
  // records. What it still holds of the file read is taken over or let go
  // here. When this name is the input's name, it must still lead to the
  // file read (else 65, and no file is touched); when this name leads to
  // that file some other way, the same holds. Then the records go to an
  // unnamed file beside it (in `spare_dir` when its directory takes no new
  // file), and only a successful Close() gives the file read the sorted
  // contents; until then it is unchanged.
  void OpenOutput(TaglineFile* input = nullptr,
                  const std::string& spare_dir = "");
  // From now on an output is whole or nothing: a regular file (and a name
  // that leads to none, in a directory that takes an unnamed file) is
  // written to an unnamed file beside it too, which only a successful
  // Close() puts in its place (by the rewrite above), or links to the
  // name when there was no file; a failure, CloseAfterFailure() or the
  // end of the run leaves the name as it was.
  void WriteWholeOrNothing() { whole_or_nothing_ = true; }
  // Lets go of what an input holds after its Close(). Requires closed.
  void ReleaseHeld();
  // Requires open for input. On kOk and kNulAtEnd the record area and
  // record_length() hold the record.
  void Read();
  // As Read(), except that a record that lies in the file's buffer as it
  // stands is left there, the record area untouched: on kOk and kNulAtEnd,
  // *record shows the record without its trailing blanks until the next
  // operation on the description.
  void ReadInPlace(std::string_view* record);
  // Linux text, for a file whose lines end in LF alone: each line is
  // every byte up to its LF, taken and written as it stands.
  //
  // Requires open for input, before any read: whether the first LF follows
  // no CR (a lone CR before it is data, as in a progress line's output), or
  // the first piece holds neither LF nor CR (one line with no end, or a
  // line longer than a piece); CRs and no LF in the first piece: false.
  bool FirstLineEndIsLf();
  // Requires open for input. The next bytes of the line being read into
  // *piece, as far as the file's buffer holds them (valid until the next
  // operation), and *line_end when the line ends there: at its LF, which is
  // not in the piece, or at the data's end. kAtEnd when no byte is left.
  void ReadTextPiece(std::string_view* piece, bool* line_end);
  // Requires open for output. Appends the `len` bytes of `text` to the line
  // being written, then with `line_end` an LF; a line may be any length.
  // From the first call on, a failed write cuts the file back to the end of
  // a line ended by an LF.
  void WriteText(const char* text, size_t len, bool line_end);
  // As WriteText() for many whole lines at once: the `len` bytes of `text`
  // are lines each ended by its LF. Requires no line begun by WriteText().
  void WriteTextLines(const char* text, size_t len);
  // Requires open for output; writes the record area as one line.
  void Write();
  // As Write() for a record area that would hold the `len` (<= 80) bytes of
  // `text` followed by spaces; the record area itself is not touched. Lets
  // the sort hand over records it holds without copying them first.
  void WriteRecord(const char* text, size_t len);
  // Requires open. Output: writes what is buffered and cuts the file there;
  // over the file read, gives it the new contents (see README: the file
  // sorted onto itself), and on a failure there the file stays open. After
  // a failed write, a regular file is cut instead at the end of the last
  // whole line stored before the failure (a device or FIFO keeps what it
  // took); a failed cut is not reported, the write's failure being the one
  // that counts.
  void Close();
  // Closes after a failure or an interrupt: as Close(), except that over the
  // file read the new contents are dropped and the file left as it was.
  void CloseAfterFailure();

  const std::string& name() const { return name_; }
  State state() const { return state_; }
  bool is_open() const { return state_ != State::kClosed; }
  // The status of the last operation.
  FileStatus status() const { return status_; }
  bool ok() const { return status_ == FileStatus::kOk; }
  // The code byte of kFailed (kCodeNotFound with kNotFound).
  uint8_t code() const { return code_; }
  uint16_t record_length() const { return record_length_; }
  // The record area the description was made with.
  const char* record_area() const { return record_area_; }
  // The identity of the file opened last (kept after the close).
  const FileIdentity& identity() const { return identity_; }
  // Input: the permission bits, less the umask, of a new output that the
  // records read are written to, as cp makes a copy: those of the file
  // opened last, or 0666 for standard input (and before any open).
  mode_t new_output_mode() const { return new_output_mode_; }
  // Input: the bytes read so far, and the size of the file (0 when it is
  // not a regular file and was not copied).
  uint64_t position() const { return position_; }
  uint64_t data_size() const { return data_end_; }
  // The path handed to the platform at the last open.
  const std::string& path() const { return path_; }

 private:
  void SetStatus(FileStatus status);
  void Fail(uint8_t code);
  // The first steps of both opens: status kOk, refused when open, the name
  // formed and resolved into path_. False with the status set on failure.
  bool BeginOpen(ResolvedName* resolved);
  // Reads the stream open on *fd to its end into an unnamed copy in
  // `copy_dir`, which then takes its place in *fd, and sets *size to the
  // copy's size. False with the status set (and the buffer let go) when the
  // copy fails.
  bool TakeStreamCopy(platform::ScopedFd* fd, const std::string& copy_dir,
                      uint64_t* size);
  // Opens path_ for reading and writing, creating it with the permission
  // bits `new_mode` when there is none; *created tells whether this open
  // made it (then it is the run's own, whatever mode the mask gave it).
  platform::Result<int> OpenOrCreate(mode_t new_mode, bool* created);
  bool SameNameAs(const TaglineFile& input) const;
  // The output over the file `input` read, by the same name.
  void OpenOverRead(TaglineFile* input, const std::string& spare_dir);
  // The output goes to an unnamed file, to be put over `original` (open
  // for writing and locked) at the close. Takes `original` and `dir` (the
  // directory holding `entry`, or nothing) on success; on failure leaves
  // them to their owner.
  bool BeginRewrite(platform::ScopedFd* original, platform::ScopedFd* dir,
                    std::string entry, const std::string& spare_dir);
  // The output open as *stream (found to be *st) is written through an
  // unnamed file in `work_dir`: takes the output on success, sets the
  // status on failure. *st is what the output written was found to be.
  bool BeginStreamOutput(platform::ScopedFd* stream, struct stat* st,
                         const std::string& work_dir);
  // Copies the unnamed file out to the output; false with the status set.
  bool CopyToStream();
  // The last steps of both opens for output.
  void FinishOpenOutput(const struct stat& st);
  // Gives the file read the contents of the unnamed file (`size` bytes).
  bool PutOverRead(uint64_t size);
  // Refuses a directory and takes the record lock (F_RDLCK or F_WRLCK) on
  // `fd`, filling *st. On failure sets the status and returns false.
  bool CheckAndLock(int fd, short lock_type, struct stat* st);
  void PutLine(const char* text, size_t length);  // text without its spaces
  // PutLine for a line that may not fit in what is left of the piece.
  [[gnu::noinline]] void PutLineAcross(const char* text, size_t length);
  // Output: a new piece starts at piece_start_; chooses how it is written.
  void BeginPiece();
  // Writes what the piece buffer holds that is not written yet, at its
  // place; false on failure.
  bool FlushPiece();
  // Output: the end of the last whole line that lies before `end` (from
  // line_end_ up to what the piece buffer holds), or line_end_.
  uint64_t LastLineEndBefore(uint64_t end) const;
  bool FillPiece();  // reads the piece holding position_; false on failure
  // Whether the loaded piece holds the byte at `at`.
  bool PieceHolds(uint64_t at) const {
    return piece_loaded_ && at >= piece_start_ &&
           at < piece_start_ + piece_fill_;
  }
  void Release();  // drops the descriptors and the buffer; closed after

  std::string name_;
  const char* name_field_;
  std::string given_path_;
  bool use_given_path_ = false;
  bool standard_input_ = false;
  char* record_area_;
  platform::FileSystem* fs_;

  State state_ = State::kClosed;
  FileStatus status_ = FileStatus::kOk;
  uint8_t code_ = 0;
  uint16_t record_length_ = 0;
  FileIdentity identity_;
  mode_t new_output_mode_ = kNewFileMode;
  std::string path_;

  int fd_ = -1;
  const uint32_t most_piece_;  // the piece size asked for
  // The piece buffer sits on a block boundary, where the kernel copies
  // fastest.
  struct PieceDelete {
    void operator()(char* p) const {
      ::operator delete[](p, std::align_val_t{kFileBlockSize});
    }
  };
  std::unique_ptr<char[], PieceDelete> piece_;
  uint32_t piece_size_ = kFileBlockSize;  // of this open: what piece_ holds
  uint64_t piece_start_ = 0;              // file offset of piece_[0]
  // Bytes of piece_ that are valid (input) or used (output).
  uint32_t piece_fill_ = 0;
  bool piece_loaded_ = false;
  // Output: the buffer is written once piece_fill_ reaches this.
  uint32_t flush_at_ = kFileBlockSize;
  uint32_t piece_written_ = 0;  // output: bytes of the piece written so far
  bool by_block_ = false;       // output: the piece is written block by block
  uint64_t data_end_ = 0;
  uint64_t position_ = 0;
  bool at_end_ = false;       // input: a read has found no further record
  bool regular_ = false;      // output: a regular file, cut at the close
  uint64_t written_end_ = 0;  // output: end of the bytes stored so far
  // Output: the end of the last whole line stored, kept per piece written;
  // after a failed write, where the close cuts the file.
  uint64_t line_end_ = 0;
  uint8_t write_failed_ = 0;  // output: code of a failed block write
  // Output: lines end in LF alone (WriteText), and the bytes of the line
  // being written that are in the buffer (position_ is where it starts).
  bool lf_lines_ = false;
  uint64_t pending_ = 0;

  // Input: the formed name of the last open, and what is held after the
  // close: the file (with its read lock), its directory and its entry there.
  std::unique_ptr<FormedName> formed_;
  int held_fd_ = -1;
  int held_dir_fd_ = -1;
  std::string held_entry_;
  bool held_regular_ = false;

  // Output that is not a regular file: fd_ is an unnamed file, copied out
  // to this descriptor at the close.
  int stream_fd_ = -1;

  // Whole or nothing (WriteWholeOrNothing): a name that led to no file is
  // given to the unnamed file fd_ at the close, in the directory held
  // here; where that directory takes no unnamed file, fd_ is one in the
  // spare directory, copied at the close to a new file of the name
  // (`link_copy_`, with the permission bits `link_mode_`).
  bool whole_or_nothing_ = false;
  int link_dir_fd_ = -1;
  std::string link_entry_;
  bool link_copy_ = false;
  mode_t link_mode_ = kNewFileMode;
  // Opens the unnamed file that becomes path_ at the close, when path_
  // leads to nothing; false, with nothing done, when it leads to something
  // or no unnamed file can be had.
  bool OpenToLink(mode_t new_mode, const std::string& spare_dir);
  // Gives the unnamed file the name at the close; false with the status
  // set.
  bool GiveName();

  // Output over the file read: fd_ is an unnamed file; the file read is
  // open for writing and locked until the close, held by replacement_
  // with the directory it was found in.
  bool rewrite_ = false;
  platform::FileReplacement replacement_{fs_};
};

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_TAGLINE_FILE_H_
