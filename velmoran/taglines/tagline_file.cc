#include "velmoran/taglines/tagline_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_replacement.h"
#include "platform/path.h"
#include "platform/room_for_files.h"
#include "platform/scoped_fd.h"
#include "platform/shared_dir_open.h"
#include "platform/try_grow.h"
#include "velmoran/taglines/file_name.h"
#include "velmoran/taglines/stream_copy.h"

namespace velmoran {
namespace {

constexpr uint64_t kMaxPieceStart = uint64_t{1} << 32;

// The code byte of a refused open. Where Linux reports something the DOS
// table has no row for, the nearest row is taken: a missing directory, a
// symbolic-link loop and a full directory are "the path does not exist or
// no directory entry can be made"; a file that is busy, locked or a
// directory is "access denied or in use".
uint8_t OpenCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENOSPC:
    case EDQUOT:
      return kCodeNoPath;
    case EMFILE:
    case ENFILE:
      return kCodeTooManyFiles;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
    case EAGAIN:
      return kCodeAccessDenied;
    case EROFS:
      return kCodeWriteProtected;
    case ENXIO:
    case ENODEV:
      return kCodeNotReady;
    case ENAMETOOLONG:
      return kCodeBadName;
    case ENOMEM:
      return kCodeNoMemory;
    default:
      return kCodeOther;
  }
}

// A file that cannot grow past the process's file-size limit has no room
// for the block, as on a full disk.
uint8_t WriteCode(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? kCodeDiskFull
                                                              : kCodeOther;
}

// A file that cannot be read by position: it is read once, as it comes.
bool IsStream(const struct stat& st) {
  return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

// A piece buffer of `size` bytes on a block boundary, or null.
char* NewPiece(size_t size) {
  return static_cast<char*>(
      ::operator new[](size, std::align_val_t{kFileBlockSize}, std::nothrow));
}

// The piece for reading `size` bytes: no larger than needed to hold them,
// at most `most`.
uint32_t PieceFor(uint64_t size, uint32_t most) {
  uint32_t piece = kFileBlockSize;
  while (piece < most && piece < size) piece *= 2;
  return piece;
}

}  // namespace

TaglineFile::TaglineFile(std::string name, const char* name_field,
                         char* record_area, platform::FileSystem* fs,
                         uint32_t piece_size)
    : name_(std::move(name)),
      name_field_(name_field),
      record_area_(record_area),
      fs_(fs),
      most_piece_(piece_size) {}

TaglineFile::~TaglineFile() {
  if (is_open()) CloseAfterFailure();
  ReleaseHeld();
}

void TaglineFile::SetStatus(FileStatus status) { status_ = status; }

void TaglineFile::Fail(uint8_t code) {
  code_ = code;
  SetStatus(FileStatus::kFailed);
}

static bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether two formed names are the same name: letter case aside, as the
// names are on the operator's side.
static bool SameName(const FormedName& a, const FormedName& b) {
  if (a.has_drive != b.has_drive || a.absolute != b.absolute ||
      a.components.size() != b.components.size()) {
    return false;
  }
  for (size_t i = 0; i < a.components.size(); ++i) {
    if (!SameText(a.components[i], b.components[i])) return false;
  }
  return true;
}

// Whether this description's name is the name `input` was opened by:
// letter case aside for names from the form, exactly for given paths.
bool TaglineFile::SameNameAs(const TaglineFile& input) const {
  if (use_given_path_ || input.use_given_path_) {
    return use_given_path_ && input.use_given_path_ && path_ == input.path_;
  }
  return SameName(*formed_, *input.formed_);
}

static bool SameIdentity(const struct stat& st, const FileIdentity& id) {
  return id.valid && st.st_dev == id.dev && st.st_ino == id.ino;
}

// A file that no one may write, by its permission bits: read-only also
// for a user the kernel would let write it.
static bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool TaglineFile::BeginOpen(ResolvedName* resolved) {
  SetStatus(FileStatus::kOk);
  if (is_open()) {
    SetStatus(FileStatus::kAlreadyOpen);
    return false;
  }
  if (!formed_) {
    formed_.reset(new (std::nothrow) FormedName);
    if (!formed_) {
      Fail(kCodeNoMemory);
      return false;
    }
  }
  platform::Status rc;
  const platform::Status grown = platform::TryGrow([&] {
    if (use_given_path_) {
      *formed_ = FormedName();
      rc = ResolveGivenPath(fs_, given_path_, resolved);
    } else {
      rc = FormFileName(name_field_, kNameLength, formed_.get());
      if (rc.ok()) rc = ResolveFileName(fs_, *formed_, resolved);
    }
    if (rc.ok()) path_ = resolved->path;
  });
  if (!grown.ok()) {
    // No memory for the file's bookkeeping; nothing is open yet.
    Fail(kCodeNoMemory);
    return false;
  }
  if (!rc.ok()) {
    Fail(static_cast<uint8_t>(rc.number()));
    return false;
  }
  return true;
}

bool TaglineFile::CheckAndLock(int fd, short lock_type, struct stat* st) {
  platform::Status rc = fs_->FStat(fd, st);
  if (!rc.ok() || S_ISDIR(st->st_mode)) {
    Fail(!rc.ok() ? OpenCode(rc.error()) : kCodeAccessDenied);
    return false;
  }
  if (rc = fs_->Lock(fd, lock_type); !rc.ok()) {
    Fail(rc.Is(EAGAIN) || rc.Is(EACCES) ? kCodeAccessDenied
                                        : OpenCode(rc.error()));
    return false;
  }
  return true;
}

void TaglineFile::ReleaseHeld() {
  // Only read, and a directory: a failed close loses nothing.
  if (held_fd_ >= 0) platform::IgnoreError(fs_->Close(held_fd_));
  if (held_dir_fd_ >= 0) platform::IgnoreError(fs_->Close(held_dir_fd_));
  held_fd_ = -1;
  held_dir_fd_ = -1;
  held_entry_.clear();
  held_regular_ = false;
}

bool TaglineFile::TakeStreamCopy(platform::ScopedFd* fd,
                                 const std::string& copy_dir, uint64_t* size) {
  // A stream has no size to take as the data end: it is read to its end
  // into a copy, which is read by position from here on in its place.
  platform::ScopedFd copy;
  if (platform::Status rc = CopyStream(fs_, fd->get(), copy_dir, &copy);
      !rc.ok()) {
    piece_.reset();
    Fail(rc.Is(EINTR) ? kCodeOther
                      : static_cast<uint8_t>(CopyStreamErrorNumber(rc)));
    return false;
  }
  struct stat copied;
  if (!fs_->FStat(copy.get(), &copied).ok()) {
    piece_.reset();
    Fail(kCodeOther);
    return false;
  }
  *size = static_cast<uint64_t>(copied.st_size);
  *fd = std::move(copy);
  return true;
}

void TaglineFile::OpenInput(const std::string& copy_dir) {
  ResolvedName resolved;
  if (!BeginOpen(&resolved)) return;
  ReleaseHeld();
  if (!resolved.exists) {
    code_ = kCodeNotFound;
    SetStatus(FileStatus::kNotFound);
    return;
  }
  // The file is found through its directory, which stays held: a rewrite of
  // this file later replaces the entry it was found by, in that directory.
  const std::string dir_path = platform::DirectoryPart(path_);
  platform::Result<int> dir_open = platform::WithRoomForFiles(
      fs_, [&] { return fs_->Open(dir_path, O_PATH | O_DIRECTORY, 0); });
  if (!dir_open.ok()) return Fail(OpenCode(dir_open.status().error()));
  platform::ScopedFd dir(fs_, *dir_open);
  const std::string entry = platform::LastPart(path_);
  // O_NONBLOCK keeps a FIFO from holding the open; nothing is read from a
  // file whose size is 0 anyway.
  platform::Result<int> opened = platform::WithRoomForFiles(fs_, [&] {
    return platform::OpenAtInSharedDir(fs_, dir.get(), entry,
                                       O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  });
  if (!opened.ok()) {
    platform::IgnoreError(dir.Close());  // a directory only looked in
    if (opened.status().Is(ENOENT)) {
      code_ = kCodeNotFound;
      SetStatus(FileStatus::kNotFound);
      return;
    }
    return Fail(OpenCode(opened.status().error()));
  }
  platform::ScopedFd fd(fs_, *opened);
  // Other programs are kept from writing while the file is read.
  struct stat st;
  if (!CheckAndLock(fd.get(), F_RDLCK, &st)) return;
  new_output_mode_ = standard_input_ ? kNewFileMode : (st.st_mode & 0777);
  uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  // A stream's copy has a size not known yet.
  piece_size_ = PieceFor(IsStream(st) ? UINT64_MAX : size, most_piece_);
  piece_.reset(NewPiece(piece_size_));
  if (!piece_) return Fail(kCodeNoMemory);
  if (IsStream(st) && !TakeStreamCopy(&fd, copy_dir, &size)) return;
  fd_ = fd.Release();
  held_dir_fd_ = dir.Release();
  held_entry_ = entry;
  held_regular_ = S_ISREG(st.st_mode);
  identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  data_end_ = size;
  position_ = 0;
  piece_start_ = 0;
  piece_fill_ = 0;
  piece_loaded_ = false;
  at_end_ = false;
  state_ = State::kInput;
}

void TaglineFile::OpenOutput(TaglineFile* input, const std::string& spare_dir) {
  ResolvedName resolved;
  if (!BeginOpen(&resolved)) {
    if (input != nullptr && input != this) input->ReleaseHeld();
    return;
  }
  if (input == this) input = nullptr;
  const mode_t new_mode =
      input != nullptr ? input->new_output_mode() : kNewFileMode;
  // The piece buffer first: without it no file is touched.
  piece_.reset(NewPiece(most_piece_));
  if (!piece_) {
    if (input != nullptr) input->ReleaseHeld();
    return Fail(kCodeNoMemory);
  }
  if (input != nullptr && input->held_fd_ >= 0 && input->held_regular_ &&
      input->formed_ && SameNameAs(*input)) {
    return OpenOverRead(input, spare_dir);
  }
  // Another name: the file read is let go (its lock would keep this open
  // out), its directory kept for a name that leads to it all the same.
  FileIdentity read;
  platform::ScopedFd dir;
  std::string entry;
  if (input != nullptr) {
    if (input->held_fd_ >= 0 && input->held_regular_) {
      read = input->identity_;
      dir = platform::ScopedFd(fs_, input->held_dir_fd_);
      entry = std::move(input->held_entry_);
      input->held_dir_fd_ = -1;
    }
    input->ReleaseHeld();
  }
  if (whole_or_nothing_ && OpenToLink(new_mode, spare_dir)) {
    platform::IgnoreError(dir.Close());  // a directory only looked in
    struct stat st;
    if (!fs_->FStat(fd_, &st).ok()) {
      // The failure of the look is the one reported.
      platform::IgnoreError(fs_->Close(fd_));
      fd_ = -1;
      Release();
      return Fail(kCodeOther);
    }
    return FinishOpenOutput(st);
  }
  // The file is opened without emptying it: when another program holds it
  // or no one may write it, it is refused unchanged.
  bool created = false;
  platform::Result<int> opened = OpenOrCreate(new_mode, &created);
  if (!opened.ok()) return Fail(OpenCode(opened.status().error()));
  platform::ScopedFd fd(fs_, *opened);
  struct stat st;
  if (!CheckAndLock(fd.get(), F_WRLCK, &st)) return;
  if (!created && ReadOnly(st)) return Fail(kCodeAccessDenied);
  if (IsStream(st)) {
    platform::IgnoreError(dir.Close());  // a directory only looked in
    if (!BeginStreamOutput(&fd, &st, spare_dir)) return;
    return FinishOpenOutput(st);
  }
  if (S_ISREG(st.st_mode) && SameIdentity(st, read)) {
    // Another name for the file read: it is rewritten through this
    // descriptor, checked to be that file.
    if (!BeginRewrite(&fd, &dir, std::move(entry), spare_dir)) return;
    return FinishOpenOutput(st);
  }
  if (whole_or_nothing_ && S_ISREG(st.st_mode) && !created) {
    // Rewritten in the directory it was found in, as the file read is.
    if (!dir.is_open()) {
      platform::Result<int> d = platform::WithRoomForFiles(fs_, [&] {
        return fs_->Open(platform::DirectoryPart(path_), O_PATH | O_DIRECTORY,
                         0);
      });
      if (d.ok()) dir = platform::ScopedFd(fs_, *d);
    }
    if (!BeginRewrite(&fd, &dir, platform::LastPart(path_), spare_dir)) return;
    return FinishOpenOutput(st);
  }
  platform::IgnoreError(dir.Close());  // a directory only looked in
  if (S_ISREG(st.st_mode) && st.st_size != 0 &&
      !fs_->Truncate(fd.get(), 0).ok()) {
    return Fail(kCodeOther);
  }
  fd_ = fd.Release();
  FinishOpenOutput(st);
}

bool TaglineFile::OpenToLink(mode_t new_mode, const std::string& spare_dir) {
  platform::Result<int> d = platform::WithRoomForFiles(fs_, [&] {
    return fs_->Open(platform::DirectoryPart(path_), O_PATH | O_DIRECTORY, 0);
  });
  if (!d.ok()) return false;
  platform::ScopedFd dir(fs_, *d);
  const std::string entry = platform::LastPart(path_);
  struct stat st;
  if (!fs_->StatAt(dir.get(), entry, &st, false).Is(ENOENT)) {
    return false;
  }
  platform::Result<int> tmp = platform::WithRoomForFiles(fs_, [&] {
    return fs_->OpenAt(dir.get(), ".", O_TMPFILE | O_RDWR, new_mode);
  });
  link_copy_ = !tmp.ok();
  link_mode_ = new_mode;
  if (link_copy_) {
    tmp = platform::WithRoomForFiles(fs_, [&] {
      return fs_->OpenTmpFile(spare_dir.empty() ? "." : spare_dir);
    });
  }
  if (!tmp.ok()) return false;
  fd_ = *tmp;
  link_dir_fd_ = dir.Release();
  link_entry_ = entry;
  return true;
}

bool TaglineFile::GiveName() {
  if (!link_copy_) {
    // A name taken meanwhile by another file is left to it.
    const platform::Status linked = fs_->LinkAt(fd_, link_dir_fd_, link_entry_);
    if (linked.ok()) return true;
    Fail(linked.Is(EEXIST) ? kCodeAccessDenied : OpenCode(linked.error()));
    return false;
  }
  if (stream_fd_ < 0) {
    platform::Result<int> made = platform::WithRoomForFiles(fs_, [&] {
      return platform::OpenAtInSharedDir(fs_, link_dir_fd_, link_entry_,
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY,
                                         link_mode_);
    });
    if (!made.ok()) {
      Fail(made.status().Is(EEXIST) ? kCodeAccessDenied
                                    : OpenCode(made.status().error()));
      return false;
    }
    stream_fd_ = *made;
  }
  return CopyToStream();
}

platform::Result<int> TaglineFile::OpenOrCreate(mode_t new_mode,
                                                bool* created) {
  auto open = [&](int flags) {
    return platform::WithRoomForFiles(fs_, [&] {
      return platform::OpenInSharedDir(fs_, path_, flags, new_mode, false);
    });
  };
  *created = false;
  platform::Result<int> fd = open(O_RDWR | O_NOCTTY);
  for (int attempt = 0; fd.status().Is(ENOENT) && attempt < 3; ++attempt) {
    fd = open(O_RDWR | O_CREAT | O_EXCL | O_NOCTTY);
    *created = fd.ok();
    if (fd.status().Is(EEXIST)) fd = open(O_RDWR | O_NOCTTY);
  }
  return fd;
}

void TaglineFile::OpenOverRead(TaglineFile* input,
                               const std::string& spare_dir) {
  // The name must still lead to the file read; the file itself is then
  // reached through the descriptor that read it, never by the name again.
  struct stat st;
  platform::Status rc = fs_->Stat(path_, &st);
  if (!rc.ok() || !SameIdentity(st, input->identity_)) {
    input->ReleaseHeld();
    return Fail(!rc.ok() && !rc.Is(ENOENT) ? OpenCode(rc.error())
                                           : kCodeAccessDenied);
  }
  platform::Result<int> opened = platform::WithRoomForFiles(
      fs_, [&] { return fs_->Reopen(input->held_fd_, O_RDWR); });
  platform::ScopedFd dir(fs_, input->held_dir_fd_);
  std::string entry = std::move(input->held_entry_);
  input->held_dir_fd_ = -1;
  input->ReleaseHeld();  // its read lock goes; this one's write lock follows
  if (!opened.ok()) return Fail(OpenCode(opened.status().error()));
  platform::ScopedFd fd(fs_, *opened);
  if (!CheckAndLock(fd.get(), F_WRLCK, &st)) return;
  if (ReadOnly(st) || !SameIdentity(st, input->identity_)) {
    return Fail(kCodeAccessDenied);
  }
  // Written as it would be by its name: in a directory others may write,
  // only a file of this user's or of the directory's owner.
  if (platform::Status rc = platform::MayWriteInSharedDir(fs_, dir.get(), st);
      !rc.ok()) {
    return Fail(OpenCode(rc.error()));
  }
  if (!BeginRewrite(&fd, &dir, std::move(entry), spare_dir)) return;
  FinishOpenOutput(st);
}

bool TaglineFile::BeginRewrite(platform::ScopedFd* original,
                               platform::ScopedFd* dir, std::string entry,
                               const std::string& spare_dir) {
  platform::Result<int> tmp =
      replacement_.OpenUnnamedFile(original, dir, std::move(entry), spare_dir);
  if (!tmp.ok()) {
    Fail(OpenCode(tmp.status().error()));
    return false;
  }
  fd_ = *tmp;
  rewrite_ = true;
  return true;
}

bool TaglineFile::BeginStreamOutput(platform::ScopedFd* stream, struct stat* st,
                                    const std::string& work_dir) {
  platform::ScopedFd out;
  if (S_ISFIFO(st->st_mode)) {
    // A FIFO is written through an open for writing alone, of the file
    // open as *stream (its reading end makes it open at once): a reader
    // that leaves fails the write, as with a pipe, where the reading end
    // of this program's own would hold it for ever.
    platform::Result<int> w = platform::WithRoomForFiles(
        fs_, [&] { return fs_->Reopen(stream->get(), O_WRONLY); });
    if (!w.ok()) {
      Fail(OpenCode(w.status().error()));
      return false;
    }
    out = platform::ScopedFd(fs_, *w);
    const FileIdentity checked{true, st->st_dev, st->st_ino};
    // Its lock goes; the writing open takes one of its own. Nothing was
    // written through it, so a failed close loses nothing.
    platform::IgnoreError(stream->Close());
    if (!CheckAndLock(out.get(), F_WRLCK, st)) return false;
    if (!SameIdentity(*st, checked)) {
      Fail(kCodeAccessDenied);
      return false;
    }
  } else {
    out = std::move(*stream);
  }
  platform::Result<int> tmp = platform::WithRoomForFiles(
      fs_, [&] { return fs_->OpenTmpFile(work_dir.empty() ? "." : work_dir); });
  if (!tmp.ok()) {
    Fail(static_cast<uint8_t>(UnnamedFileFailure(tmp.status())));
    return false;
  }
  fd_ = *tmp;
  stream_fd_ = out.Release();
  return true;
}

bool TaglineFile::CopyToStream() {
  const platform::Status rc =
      CopyOut(fs_, fd_, stream_fd_, piece_.get(), piece_size_);
  if (rc.ok()) return true;
  // An interrupt fails the close as any failure; the caller sees the
  // interrupt flag.
  Fail(rc.Is(EINTR) ? kCodeOther
                    : static_cast<uint8_t>(CopyOutErrorNumber(rc)));
  return false;
}

void TaglineFile::FinishOpenOutput(const struct stat& st) {
  // The piece buffer was had before the file was opened. A device or FIFO
  // is written a block at a time, as whoever reads it may expect; one that
  // is written through an unnamed file, as that file.
  identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  regular_ = S_ISREG(st.st_mode) || stream_fd_ >= 0;
  piece_size_ = regular_ ? most_piece_ : kFileBlockSize;
  data_end_ = 0;
  position_ = 0;
  piece_start_ = 0;
  piece_fill_ = 0;
  written_end_ = 0;
  line_end_ = 0;
  write_failed_ = 0;
  lf_lines_ = false;
  pending_ = 0;
  BeginPiece();
  state_ = State::kOutput;
}

bool TaglineFile::FillPiece() {
  uint64_t start = position_ - position_ % piece_size_;
  if (start >= kMaxPieceStart) {
    Fail(kCodeTooFar);
    return false;
  }
  uint64_t want = data_end_ - start;
  if (want > piece_size_) want = piece_size_;
  platform::Result<size_t> got =
      fs_->PRead(fd_, piece_.get(), want, static_cast<off_t>(start));
  if (!got.ok()) {
    Fail(kCodeOther);
    return false;
  }
  if (*got < want) {
    // The file became shorter since it was opened: its data ends here.
    data_end_ = start + *got;
  }
  piece_start_ = start;
  piece_fill_ = static_cast<uint32_t>(*got);
  piece_loaded_ = true;
  return true;
}

void TaglineFile::Read() {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kInput) return SetStatus(FileStatus::kNotOpenForInput);
  if (at_end_) return SetStatus(FileStatus::kReadPastEnd);
  DecodeState decoding;
  for (;;) {
    // The bytes from position_ to the end of the piece that holds it (none
    // at the data's end); a failed read delivers no record.
    if (position_ < data_end_ && !PieceHolds(position_) && !FillPiece()) return;
    const uint64_t piece_end = piece_start_ + piece_fill_;
    const bool last = position_ >= data_end_ || piece_end >= data_end_;
    std::span<const char> bytes;
    if (position_ < data_end_) {
      bytes = std::span<const char>(piece_.get() + (position_ - piece_start_),
                                    piece_end - position_);
    }
    const DecodeStep step = DecodeRecord(bytes, last, &decoding, record_area_);
    position_ += step.consumed;
    if (step.outcome == Decoded::kMore) continue;
    record_length_ = step.length;
    if (step.outcome == Decoded::kNulAtEnd) {
      SetStatus(FileStatus::kNulAtEnd);
    } else if (step.outcome == Decoded::kNoRecord) {
      at_end_ = true;
      SetStatus(FileStatus::kAtEnd);
    }
    return;
  }
}

void TaglineFile::ReadInPlace(std::string_view* record) {
  if (state_ == State::kInput && !at_end_ && PieceHolds(position_)) {
    const size_t at = position_ - piece_start_;
    PlainLine line;
    if (FindPlainLine({piece_.get() + at, piece_fill_ - at}, &line)) {
      SetStatus(FileStatus::kOk);
      position_ += line.consumed;
      record_length_ = line.length;
      *record = std::string_view(piece_.get() + at + line.text, line.length);
      return;
    }
  }
  Read();
  *record = std::string_view(record_area_, record_length_);
}

// A piece is written whole only where the room for it is known to be
// there. One that the disk, the quota or the file-size limit may not take,
// or past the positions the file can have, is written a block at a time
// instead, so that a write that fails fails with the same record, the same
// code and the same blocks stored before it as when every block was
// written by itself.
void TaglineFile::BeginPiece() {
  piece_written_ = 0;
  by_block_ =
      piece_size_ > kFileBlockSize &&
      (piece_start_ + piece_size_ > kMaxPieceStart ||
       !fs_->Reserve(fd_, static_cast<off_t>(piece_start_ + piece_size_)).ok());
  flush_at_ = by_block_ ? kFileBlockSize : piece_size_;
}

bool TaglineFile::FlushPiece() {
  if (piece_fill_ == piece_written_) return true;
  const uint64_t start = piece_start_ + piece_written_;
  if (start >= kMaxPieceStart) {
    Fail(kCodeTooFar);
    write_failed_ = code_;
    return false;
  }
  size_t stored = 0;
  platform::Status w = platform::PWriteAll(
      fs_, fd_, piece_.get() + piece_written_, piece_fill_ - piece_written_,
      static_cast<off_t>(start), &stored);
  if (!w.ok()) {
    // The file is to end with the last line the stored bytes hold whole
    // (a file-size limit or a full disk may take part of a block).
    const uint64_t stored_end = start + stored;
    if (stored_end > written_end_) written_end_ = stored_end;
    line_end_ = LastLineEndBefore(written_end_);
    Fail(WriteCode(w.error()));
    write_failed_ = code_;
    return false;
  }
  written_end_ = piece_start_ + piece_fill_;
  // Every line before position_ is in the piece or an earlier one: stored.
  line_end_ = position_;
  piece_written_ = piece_fill_;
  if (piece_fill_ == piece_size_) {
    piece_start_ += piece_size_;
    piece_fill_ = 0;
    BeginPiece();
  } else if (by_block_) {
    flush_at_ = piece_fill_ + kFileBlockSize;
  }
  return true;
}

// A line ends with CR LF, and every other LF of a line stands behind its
// NUL escape: an LF right after a CR ends a line. Only the piece buffer is
// looked at; where it holds none after line_end_, the last whole line is
// the one that ends there.
uint64_t TaglineFile::LastLineEndBefore(uint64_t end) const {
  const uint64_t low = line_end_ > piece_start_ ? line_end_ : piece_start_;
  for (uint64_t at = end; at > low + 1; --at) {
    const size_t i = static_cast<size_t>(at - 1 - piece_start_);
    if (piece_[i] == '\n' && (lf_lines_ || piece_[i - 1] == '\r')) return at;
  }
  return line_end_;
}

bool TaglineFile::FirstLineEndIsLf() {
  if (state_ != State::kInput) return false;
  bool lf = true;  // no line end at all: one line, given an LF as it ends
  const uint64_t start = position_;
  if (position_ < data_end_ && (PieceHolds(position_) || FillPiece())) {
    const char* p = piece_.get() + (position_ - piece_start_);
    const size_t n = piece_start_ + piece_fill_ - position_;
    const void* found = std::memchr(p, '\n', n);
    if (found != nullptr) {
      const size_t i = static_cast<size_t>(static_cast<const char*>(found) - p);
      lf = i == 0 || p[i - 1] != '\r';
    } else {
      // CRs and no LF in the first piece: lines that end in CR.
      lf = std::memchr(p, '\r', n) == nullptr;
    }
  }
  position_ = start;
  SetStatus(FileStatus::kOk);
  return lf;
}

void TaglineFile::ReadTextPiece(std::string_view* piece, bool* line_end) {
  SetStatus(FileStatus::kOk);
  *piece = {};
  *line_end = false;
  if (state_ != State::kInput) return SetStatus(FileStatus::kNotOpenForInput);
  if (position_ < data_end_ && !PieceHolds(position_) && !FillPiece()) return;
  if (position_ >= data_end_) {
    at_end_ = true;
    return SetStatus(FileStatus::kAtEnd);
  }
  const char* p = piece_.get() + (position_ - piece_start_);
  const size_t n = piece_start_ + piece_fill_ - position_;
  const void* lf = std::memchr(p, '\n', n);
  if (lf != nullptr) {
    const size_t k = static_cast<size_t>(static_cast<const char*>(lf) - p);
    *piece = std::string_view(p, k);
    *line_end = true;
    position_ += k + 1;
    return;
  }
  *piece = std::string_view(p, n);
  position_ += n;
  *line_end = position_ >= data_end_;
}

void TaglineFile::WriteText(const char* text, size_t len, bool line_end) {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kOutput) {
    SetStatus(FileStatus::kNotOpenForOutput);
    return;
  }
  if (write_failed_) return Fail(write_failed_);
  lf_lines_ = true;
  if (pending_ == 0 && line_end && piece_fill_ + len + 1 <= flush_at_)
      [[likely]] {
    if (len > 0) std::memcpy(piece_.get() + piece_fill_, text, len);
    piece_fill_ += static_cast<uint32_t>(len);
    piece_[piece_fill_++] = '\n';
    position_ += len + 1;
    if (piece_fill_ == flush_at_) FlushPiece();
    return;
  }
  while (len > 0) {
    const size_t room = flush_at_ - piece_fill_;
    const size_t k = len < room ? len : room;
    std::memcpy(piece_.get() + piece_fill_, text, k);
    piece_fill_ += static_cast<uint32_t>(k);
    pending_ += k;
    text += k;
    len -= k;
    if (piece_fill_ == flush_at_ && !FlushPiece()) return;
  }
  if (!line_end) return;
  piece_[piece_fill_++] = '\n';
  position_ += pending_ + 1;
  pending_ = 0;
  if (piece_fill_ == flush_at_) FlushPiece();
}

void TaglineFile::WriteTextLines(const char* text, size_t len) {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kOutput) {
    SetStatus(FileStatus::kNotOpenForOutput);
    return;
  }
  if (write_failed_) return Fail(write_failed_);
  lf_lines_ = true;
  while (len > 0) {
    const size_t room = flush_at_ - piece_fill_;
    const size_t k = len < room ? len : room;
    char* at = piece_.get() + piece_fill_;
    std::memcpy(at, text, k);
    // The lines before the last LF copied are whole: a flush stores them.
    if (const void* lf = ::memrchr(at, '\n', k)) {
      position_ =
          piece_start_ +
          static_cast<uint64_t>(static_cast<const char*>(lf) - piece_.get()) +
          1;
    }
    piece_fill_ += static_cast<uint32_t>(k);
    text += k;
    len -= k;
    if (piece_fill_ == flush_at_ && !FlushPiece()) return;
  }
}

void TaglineFile::Write() {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kOutput) {
    SetStatus(FileStatus::kNotOpenForOutput);
    return;
  }
  if (write_failed_) return Fail(write_failed_);
  size_t length = kRecordSize;
  while (length > 0 && record_area_[length - 1] == ' ') --length;
  PutLine(record_area_, length);
}

void TaglineFile::WriteRecord(const char* text, size_t len) {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kOutput) {
    SetStatus(FileStatus::kNotOpenForOutput);
    return;
  }
  if (write_failed_) return Fail(write_failed_);
  if (len > kRecordSize) len = kRecordSize;
  while (len > 0 && text[len - 1] == ' ') --len;
  PutLine(text, len);
}

void TaglineFile::PutLine(const char* text, size_t length) {
  if (piece_fill_ + 2 * length + 2 <= flush_at_) [[likely]] {
    // The line fits in the piece whatever it holds.
    const size_t n = EncodeLine({text, length}, piece_.get() + piece_fill_);
    piece_fill_ += static_cast<uint32_t>(n);
    position_ += n;
    if (piece_fill_ == flush_at_) FlushPiece();
    return;
  }
  PutLineAcross(text, length);
}

void TaglineFile::PutLineAcross(const char* text, size_t length) {
  char line[kMaxLineBytes];
  const size_t n = EncodeLine({text, length}, line);
  for (size_t done = 0; done < n;) {
    const size_t room = flush_at_ - piece_fill_;
    const size_t k = n - done < room ? n - done : room;
    std::memcpy(piece_.get() + piece_fill_, line + done, k);
    piece_fill_ += static_cast<uint32_t>(k);
    done += k;
    // The line is whole before the flush that may follow.
    if (done == n) position_ += n;
    if (piece_fill_ == flush_at_ && !FlushPiece()) return;
  }
}

void TaglineFile::Close() {
  SetStatus(FileStatus::kOk);
  if (!is_open()) {
    SetStatus(FileStatus::kNotOpen);
    return;
  }
  if (state_ == State::kInput) {
    // The file and its directory stay held for a rewrite (OpenOutput).
    held_fd_ = fd_;
    fd_ = -1;
    Release();
    return;
  }
  if (!write_failed_ && !FlushPiece()) return;  // the file stays open
  if (write_failed_) {
    // After a failed write the file is cut back to the whole lines stored
    // before it. The cut only ever shrinks the file, which works on a full
    // disk and under the file-size limit too; it is done as well as it can
    // be: when it fails, the failure already had is the one that counts.
    if (regular_) {
      platform::IgnoreError(fs_->Truncate(fd_, static_cast<off_t>(line_end_)));
    }
  } else if (regular_ &&
             !fs_->Truncate(fd_, static_cast<off_t>(position_)).ok()) {
    return Fail(kCodeOther);
  }
  const uint64_t end = write_failed_ ? line_end_ : position_;
  if (rewrite_) {
    if (write_failed_) return Fail(write_failed_);
    if (!PutOverRead(end)) return;  // the file stays open
  }
  if (stream_fd_ >= 0) {
    if (write_failed_) return Fail(write_failed_);
    if (!CopyToStream()) return;  // the file stays open
  }
  if (link_dir_fd_ >= 0) {
    if (write_failed_) return Fail(write_failed_);
    if (!GiveName()) return;  // the file stays open
  }
  platform::Status rc = fs_->Close(fd_);
  fd_ = -1;
  if (stream_fd_ >= 0) {
    platform::Status stream_rc = fs_->Close(stream_fd_);
    stream_fd_ = -1;
    if (rc.ok()) rc = stream_rc;
  }
  Release();
  if (!rc.ok()) Fail(kCodeCloseFailed);
}

// The sorted contents are complete in the unnamed file: they take the
// place of the file read (see platform::FileReplacement). A full disk or
// the file-size limit met by the copy back is 007, as for any output.
bool TaglineFile::PutOverRead(uint64_t size) {
  const platform::Status rc =
      replacement_.InstallReplacement(fd_, size, piece_.get(), kFileBlockSize);
  if (rc.ok()) return true;
  const platform::FsOp op = rc.op();
  Fail(op == platform::FsOp::kReserve || op == platform::FsOp::kWrite
           ? WriteCode(rc.error())
           : kCodeOther);
  return false;
}

void TaglineFile::CloseAfterFailure() {
  if (!is_open()) return;
  if (state_ == State::kOutput && !rewrite_ && stream_fd_ < 0 &&
      link_dir_fd_ < 0) {
    // The records written so far stay in the file.
    Close();
    if (!is_open()) return;
  }
  // Over the file read, the unnamed file goes and the file stays as it was;
  // an output written through an unnamed file gets nothing more, as
  // standard output after a failure. What the close says is not reported:
  // the failure already had is.
  if (fd_ >= 0) platform::IgnoreError(fs_->Close(fd_));
  fd_ = -1;
  Release();
}

void TaglineFile::Release() {
  // Still open only when the output failed before it was copied out: the
  // failure already had is the one reported.
  if (stream_fd_ >= 0) platform::IgnoreError(fs_->Close(stream_fd_));
  stream_fd_ = -1;
  // A directory only looked in.
  if (link_dir_fd_ >= 0) platform::IgnoreError(fs_->Close(link_dir_fd_));
  link_dir_fd_ = -1;
  link_entry_.clear();
  replacement_.Release();
  rewrite_ = false;
  piece_.reset();
  state_ = State::kClosed;
}

}  // namespace velmoran
