#include "velmoran/taglines/tagline_file.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "velmoran/taglines/file_name.h"

namespace velmoran {
namespace {

constexpr uint64_t kMaxBlockStart = uint64_t{1} << 32;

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

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes at or below this value are control bytes to the reader and take a
// NUL escape in the writer.
constexpr unsigned char kLastControl = 0x1A;

// Mask of the bytes of p[0..16) that are control bytes.
inline unsigned ControlMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_min_epu8(v, _mm_set1_epi8(kLastControl));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v)));
}

// The number of leading bytes of p[0..n) that are not control bytes.
// `readable` (>= n) bytes from p may be loaded.
inline size_t PlainPrefix(const char* p, size_t n, size_t readable) {
  size_t k = 0;
  while (k + 16 <= readable && k < n) {
    if (unsigned m = ControlMask16(p + k)) {
      k += static_cast<size_t>(__builtin_ctz(m));
      return k < n ? k : n;
    }
    k += 16;
  }
  if (k >= n) return n;
  while (k<n&& static_cast<unsigned char>(p[k])> kLastControl) ++k;
  return k;
}

// Whether p[0..n) holds a control byte; n <= 80.
inline bool HasControl(const char* p, size_t n) {
  if (n < 16) {
    char buf[16];
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf, p, n);
    return ControlMask16(buf) != 0;
  }
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    if (ControlMask16(p + k)) return true;
  }
  return k < n && ControlMask16(p + n - 16) != 0;
}

// A block buffer on a boundary of its own size, or null.
char* NewBlock() {
  return static_cast<char*>(::operator new[](
      kFileBlockSize, std::align_val_t{kFileBlockSize}, std::nothrow));
}

}  // namespace

TaglineFile::TaglineFile(std::string name, const char* name_field,
                         char* record_area, platform::FileSystem* fs)
    : name_(std::move(name)),
      name_field_(name_field),
      record_area_(record_area),
      fs_(fs) {}

TaglineFile::~TaglineFile() {
  if (is_open()) CloseAfterFailure();
  ReleaseHeld();
}

void TaglineFile::SetStatus(FileStatus status) { status_ = status; }

void TaglineFile::Fail(uint8_t code) {
  code_ = code;
  SetStatus(FileStatus::kFailed);
}

// Runs `open` (which returns a Result<int>), asking once for room for more
// open files when there are too many.
template <typename F>
static platform::Result<int> WithRoom(platform::FileSystem* fs, F open) {
  platform::Result<int> fd = open();
  if ((fd.status().Is(EMFILE) || fd.status().Is(ENFILE)) &&
      fs->RaiseFileLimit().ok()) {
    fd = open();
  }
  return fd;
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
  try {
    if (uint8_t code = FormFileName(name_field_, kNameLength, formed_.get())) {
      Fail(code);
      return false;
    }
    if (uint8_t code = ResolveFileName(fs_, *formed_, resolved)) {
      Fail(code);
      return false;
    }
    path_ = resolved->path;
  } catch (const std::bad_alloc&) {
    // No memory for the file's bookkeeping; nothing is open yet.
    Fail(kCodeNoMemory);
    return false;
  }
  return true;
}

bool TaglineFile::CheckAndLock(int fd, short lock_type, struct stat* st) {
  platform::Status rc = fs_->FStat(fd, st);
  if (!rc.ok() || S_ISDIR(st->st_mode)) {
    fs_->Close(fd);
    Fail(!rc.ok() ? OpenCode(rc.error()) : kCodeAccessDenied);
    return false;
  }
  if (rc = fs_->Lock(fd, lock_type); !rc.ok()) {
    fs_->Close(fd);
    Fail(rc.Is(EAGAIN) || rc.Is(EACCES) ? kCodeAccessDenied
                                        : OpenCode(rc.error()));
    return false;
  }
  return true;
}

void TaglineFile::ReleaseHeld() {
  if (held_fd_ >= 0) fs_->Close(held_fd_);
  if (held_dir_fd_ >= 0) fs_->Close(held_dir_fd_);
  held_fd_ = -1;
  held_dir_fd_ = -1;
  held_entry_.clear();
  held_regular_ = false;
}

void TaglineFile::OpenInput() {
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
  const std::string dir_path = DirectoryOf(path_);
  platform::Result<int> dir_open = WithRoom(
      fs_, [&] { return fs_->Open(dir_path, O_PATH | O_DIRECTORY, 0); });
  if (!dir_open.ok()) return Fail(OpenCode(dir_open.status().error()));
  const int dir = *dir_open;
  const std::string entry = BaseOf(path_);
  // O_NONBLOCK keeps a FIFO from holding the open; nothing is read from a
  // file whose size is 0 anyway.
  platform::Result<int> opened = WithRoom(fs_, [&] {
    return fs_->OpenAt(dir, entry, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  });
  if (!opened.ok()) {
    fs_->Close(dir);
    if (opened.status().Is(ENOENT)) {
      code_ = kCodeNotFound;
      SetStatus(FileStatus::kNotFound);
      return;
    }
    return Fail(OpenCode(opened.status().error()));
  }
  const int fd = *opened;
  // Other programs are kept from writing while the file is read.
  struct stat st;
  if (!CheckAndLock(fd, F_RDLCK, &st)) {
    fs_->Close(dir);
    return;
  }
  block_.reset(NewBlock());
  if (!block_) {
    fs_->Close(fd);
    fs_->Close(dir);
    return Fail(kCodeNoMemory);
  }
  fd_ = fd;
  held_dir_fd_ = dir;
  held_entry_ = entry;
  held_regular_ = S_ISREG(st.st_mode);
  identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  data_end_ = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  position_ = 0;
  block_start_ = 0;
  block_fill_ = 0;
  block_loaded_ = false;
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
  // The block buffer first: without it no file is touched.
  if (!block_) block_.reset(NewBlock());
  if (!block_) {
    if (input != nullptr) input->ReleaseHeld();
    return Fail(kCodeNoMemory);
  }
  if (input != nullptr && input->held_fd_ >= 0 && input->held_regular_ &&
      input->formed_ && SameName(*formed_, *input->formed_)) {
    return OpenOverRead(input, spare_dir);
  }
  // Another name: the file read is let go (its lock would keep this open
  // out), its directory kept for a name that leads to it all the same.
  FileIdentity read;
  int dir = -1;
  std::string entry;
  if (input != nullptr) {
    if (input->held_fd_ >= 0 && input->held_regular_) {
      read = input->identity_;
      dir = input->held_dir_fd_;
      entry = std::move(input->held_entry_);
      input->held_dir_fd_ = -1;
    }
    input->ReleaseHeld();
  }
  // The file is opened without emptying it: when another program holds it
  // or no one may write it, it is refused unchanged.
  bool created = false;
  platform::Result<int> opened = OpenOrCreate(&created);
  struct stat st;
  if (!opened.ok() || !CheckAndLock(*opened, F_WRLCK, &st)) {
    if (dir >= 0) fs_->Close(dir);
    if (!opened.ok()) Fail(OpenCode(opened.status().error()));
    return;
  }
  const int fd = *opened;
  if (!created && ReadOnly(st)) {
    fs_->Close(fd);
    if (dir >= 0) fs_->Close(dir);
    return Fail(kCodeAccessDenied);
  }
  if (S_ISREG(st.st_mode) && SameIdentity(st, read)) {
    // Another name for the file read: it is rewritten through this
    // descriptor, checked to be that file.
    if (!BeginRewrite(fd, dir, std::move(entry), spare_dir)) return;
    return FinishOpenOutput(st);
  }
  if (dir >= 0) fs_->Close(dir);
  if (S_ISREG(st.st_mode) && st.st_size != 0 && !fs_->Truncate(fd, 0).ok()) {
    fs_->Close(fd);
    return Fail(kCodeOther);
  }
  fd_ = fd;
  FinishOpenOutput(st);
}

platform::Result<int> TaglineFile::OpenOrCreate(bool* created) {
  auto open = [&](int flags) {
    return WithRoom(fs_, [&] { return fs_->Open(path_, flags, 0666); });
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
  platform::Result<int> opened =
      WithRoom(fs_, [&] { return fs_->Reopen(input->held_fd_, O_RDWR); });
  int dir = input->held_dir_fd_;
  std::string entry = std::move(input->held_entry_);
  input->held_dir_fd_ = -1;
  input->ReleaseHeld();  // its read lock goes; this one's write lock follows
  if (!opened.ok() || !CheckAndLock(*opened, F_WRLCK, &st)) {
    if (dir >= 0) fs_->Close(dir);
    if (!opened.ok()) Fail(OpenCode(opened.status().error()));
    return;
  }
  const int fd = *opened;
  if (ReadOnly(st) || !SameIdentity(st, input->identity_)) {
    fs_->Close(fd);
    if (dir >= 0) fs_->Close(dir);
    return Fail(kCodeAccessDenied);
  }
  if (!BeginRewrite(fd, dir, std::move(entry), spare_dir)) return;
  FinishOpenOutput(st);
}

bool TaglineFile::BeginRewrite(int original, int dir_fd, std::string entry,
                               const std::string& spare_dir) {
  // Unnamed, so that no end of the run leaves it behind; linkable, so that
  // it can take the entry's place.
  platform::Result<int> tmp =
      platform::Status::SystemError(platform::FsOp::kOpenTmpFile, ENOENT);
  if (dir_fd >= 0) {
    tmp = WithRoom(fs_, [&] {
      return fs_->OpenAt(dir_fd, ".", O_TMPFILE | O_RDWR, 0600);
    });
  }
  beside_ = tmp.ok();
  if (!tmp.ok()) {
    tmp = WithRoom(fs_, [&] { return fs_->OpenTmpFile(spare_dir); });
  }
  if (!tmp.ok()) {
    fs_->Close(original);
    if (dir_fd >= 0) fs_->Close(dir_fd);
    Fail(OpenCode(tmp.status().error()));
    return false;
  }
  fd_ = *tmp;
  rewrite_ = true;
  original_fd_ = original;
  dir_fd_ = dir_fd;
  entry_ = std::move(entry);
  return true;
}

void TaglineFile::FinishOpenOutput(const struct stat& st) {
  // The block buffer was had before the file was opened.
  identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  regular_ = S_ISREG(st.st_mode);
  data_end_ = 0;
  position_ = 0;
  block_start_ = 0;
  block_fill_ = 0;
  written_end_ = 0;
  write_failed_ = 0;
  state_ = State::kOutput;
}

bool TaglineFile::FillBlock() {
  uint64_t start = position_ - position_ % kFileBlockSize;
  if (start >= kMaxBlockStart) {
    Fail(kCodeTooFar);
    return false;
  }
  uint64_t want = data_end_ - start;
  if (want > kFileBlockSize) want = kFileBlockSize;
  platform::Result<size_t> got =
      fs_->PRead(fd_, block_.get(), want, static_cast<off_t>(start));
  if (!got.ok()) {
    Fail(kCodeOther);
    return false;
  }
  if (*got < want) {
    // The file became shorter since it was opened: its data ends here.
    data_end_ = start + *got;
  }
  block_start_ = start;
  block_fill_ = static_cast<uint32_t>(*got);
  block_loaded_ = true;
  return true;
}

// Makes the byte at position_ available: returns 1 and sets *b, 0 at the
// data end, -1 on a failed read (status set).
inline int TaglineFile::Peek(unsigned char* b) {
  if (position_ >= data_end_) return 0;
  if (!block_loaded_ || position_ < block_start_ ||
      position_ >= block_start_ + block_fill_) {
    if (!FillBlock()) return -1;
    if (position_ >= data_end_) return 0;
  }
  *b = static_cast<unsigned char>(block_[position_ - block_start_]);
  return 1;
}

inline bool TaglineFile::ReadPlainLine() {
  // An LF first (the end of the last line), then whole 16-byte loads past
  // column 80.
  constexpr uint64_t kLookAhead = 97;
  if (!block_loaded_ || position_ < block_start_ ||
      position_ - block_start_ + kLookAhead > block_fill_) {
    return false;
  }
  const char* p = block_.get() + (position_ - block_start_);
  const uint64_t lf = *p == '\n';  // an LF is dropped wherever it stands
  p += lf;
  int c = kRecordSize;  // the first control byte, if among the first 80
  for (int i = 0; i < kRecordSize; i += 16) {
    if (unsigned m = ControlMask16(p + i)) {
      c = i + __builtin_ctz(m);
      break;
    }
  }
  uint64_t consumed;
  if (c < kRecordSize) {
    if (p[c] != '\r') return false;  // a byte the full reader deals with
    consumed = static_cast<uint64_t>(c) + 1;
  } else {
    // A full record takes a CR right after it along.
    consumed = kRecordSize + (p[kRecordSize] == '\r');
  }
  // The record area: the c bytes, then spaces; and its last non-space.
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i count = _mm_set1_epi8(static_cast<char>(c));
  __m128i column =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int length = 0;
  for (int i = 0; i < kRecordSize; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i keep = _mm_cmpgt_epi8(count, column);
    const __m128i out =
        _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, spaces));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record_area_ + i), out);
    const unsigned text =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(out, spaces))) &
        0xFFFF;
    if (text != 0) length = i + 32 - __builtin_clz(text);
    column = _mm_add_epi8(column, _mm_set1_epi8(16));
  }
  position_ += lf + consumed;
  record_length_ = static_cast<uint16_t>(length);
  SetStatus(FileStatus::kOk);
  return true;
}

void TaglineFile::Read() {
  SetStatus(FileStatus::kOk);
  if (state_ != State::kInput) {
    SetStatus(FileStatus::kNotOpenForInput);
    return;
  }
  if (at_end_) {
    SetStatus(FileStatus::kReadPastEnd);
    return;
  }
  if (ReadPlainLine()) return;
  SetStatus(FileStatus::kAtEnd);
  int c = 0;
  bool delivered = false;  // step 11 reached
  bool nul_at_end = false;
  for (;;) {
    // The plain bytes of the current block, all at once.
    if (block_loaded_ && position_ >= block_start_ &&
        position_ < block_start_ + block_fill_) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(
          block_.get() + (position_ - block_start_));
      uint64_t avail = block_start_ + block_fill_ - position_;
      uint64_t room = static_cast<uint64_t>(kRecordSize - c);
      uint64_t n = avail < room ? avail : room;
      uint64_t k = PlainPrefix(reinterpret_cast<const char*>(p), n, avail);
      std::memcpy(record_area_ + c, p, k);
      c += static_cast<int>(k);
      position_ += k;
      if (k > 0 && c == kRecordSize) {
        // Step 9: a full record; a CR right after it goes with it.
        unsigned char next;
        int r = Peek(&next);
        if (r < 0) return;
        if (r > 0 && next == 0x0D) ++position_;
        delivered = true;
        break;
      }
    }
    unsigned char b;
    int r = Peek(&b);
    if (r < 0) return;  // a failed read delivers no record
    if (r == 0) {       // step 10
      delivered = c > 0;
      break;
    }
    if (b >= 0x1B) continue;  // taken by the loop above
    if (b == 0x0D) {          // step 3
      ++position_;
      delivered = true;
      break;
    }
    if (b == 0x1A) {  // step 4: left unconsumed
      delivered = c > 0;
      break;
    }
    if (b == 0x00) {  // step 5: the NUL escape
      ++position_;
      unsigned char d;
      r = Peek(&d);
      if (r < 0) return;
      if (r == 0) {
        nul_at_end = true;
        break;
      }
      ++position_;
      record_area_[c++] = static_cast<char>(d);
    } else if (b == 0x0A) {  // step 6
      ++position_;
      continue;
    } else if (b == 0x09) {  // step 7
      ++position_;
      do {
        record_area_[c++] = ' ';
      } while (c % 8 != 0 && c < kRecordSize);
      if (c == kRecordSize) {
        delivered = true;
        break;
      }
      continue;
    } else {  // step 8
      ++position_;
      record_area_[c++] = static_cast<char>(b);
    }
    if (c == kRecordSize) {  // step 9
      unsigned char next;
      r = Peek(&next);
      if (r < 0) return;
      if (r > 0 && next == 0x0D) ++position_;
      delivered = true;
      break;
    }
  }
  if (nul_at_end) {
    SetStatus(FileStatus::kNulAtEnd);
  } else if (delivered) {
    SetStatus(FileStatus::kOk);
  } else {
    at_end_ = true;  // the status stays kAtEnd
  }
  // Step 12. Columns from c on are spaces, so the text ends before c.
  std::memset(record_area_ + c, ' ', kRecordSize - c);
  int length = c;
  while (length > 0 && record_area_[length - 1] == ' ') --length;
  record_length_ = static_cast<uint16_t>(length);
}

bool TaglineFile::FlushBlock() {
  if (block_fill_ == 0) return true;
  if (block_start_ >= kMaxBlockStart) {
    Fail(kCodeTooFar);
    write_failed_ = code_;
    return false;
  }
  platform::Status w = platform::PWriteAll(fs_, fd_, block_.get(), block_fill_,
                                           static_cast<off_t>(block_start_));
  if (!w.ok()) {
    // Nothing, or only part of the block, was stored.
    Fail(WriteCode(w.error()));
    write_failed_ = code_;
    return false;
  }
  written_end_ = block_start_ + block_fill_;
  if (block_fill_ == kFileBlockSize) {
    block_start_ += kFileBlockSize;
    block_fill_ = 0;
  }
  return true;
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
  if (__builtin_expect(block_fill_ + length + 2 <= kFileBlockSize &&
                           !HasControl(text, length),
                       1)) {
    // The common line: plain bytes that fit in the block.
    char* to = block_.get() + block_fill_;
    std::memcpy(to, text, length);
    to[length] = '\r';
    to[length + 1] = '\n';
    block_fill_ += static_cast<uint32_t>(length + 2);
    position_ += length + 2;
    if (block_fill_ == kFileBlockSize) FlushBlock();
    return;
  }
  char line[2 * kRecordSize + 2];
  int n = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b <= kLastControl) line[n++] = '\0';
    line[n++] = static_cast<char>(b);
  }
  line[n++] = '\r';
  line[n++] = '\n';
  int done = 0;
  while (done < n) {
    int room = kFileBlockSize - static_cast<int>(block_fill_);
    int k = n - done < room ? n - done : room;
    std::memcpy(block_.get() + block_fill_, line + done, k);
    block_fill_ += k;
    done += k;
    if (block_fill_ == kFileBlockSize && !FlushBlock()) return;
  }
  position_ += n;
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
  if (!write_failed_ && !FlushBlock()) return;  // the file stays open
  uint64_t end = write_failed_ ? written_end_ : position_;
  if (regular_ && !fs_->Truncate(fd_, static_cast<off_t>(end)).ok()) {
    return Fail(kCodeOther);
  }
  if (rewrite_) {
    if (write_failed_) return Fail(write_failed_);
    if (!PutOverRead(end)) return;  // the file stays open
  }
  platform::Status rc = fs_->Close(fd_);
  fd_ = -1;
  Release();
  if (!rc.ok()) Fail(kCodeCloseFailed);
}

// The sorted contents are complete in the unnamed file. Where a replace
// keeps what the file read is (one name, an owner, group, mode and extended
// attributes the new file can be given, a directory that takes it), the new
// file takes the entry's place at once; otherwise the contents are copied
// over the file read, once the room for them is known to be there.
bool TaglineFile::PutOverRead(uint64_t size) {
  struct stat now;
  if (!fs_->FStat(original_fd_, &now).ok()) {
    Fail(kCodeOther);
    return false;
  }
  if (beside_ && now.st_nlink == 1 && GiveWhatTheFileIs(now)) {
    if (!fs_->Sync(fd_).ok()) {
      Fail(kCodeOther);
      return false;
    }
    if (ReplaceEntry()) return true;
  }
  return CopyBack(size);
}

bool TaglineFile::GiveWhatTheFileIs(const struct stat& original) {
  struct stat mine;
  if (!fs_->FStat(fd_, &mine).ok()) return false;
  // The owner first: a change of owner clears the set-ID bits, and the
  // mode, set-ID bits included, is only ever given to the owner's file.
  if ((mine.st_uid != original.st_uid || mine.st_gid != original.st_gid) &&
      !fs_->Chown(fd_, original.st_uid, original.st_gid).ok()) {
    return false;
  }
  return fs_->CopyAttributes(original_fd_, fd_).ok() &&
         fs_->Chmod(fd_, original.st_mode & 07777).ok();
}

bool TaglineFile::ReplaceEntry() {
  // The entry must still be the file read itself, not another file or a
  // symbolic link that leads to it.
  struct stat entry;
  if (!fs_->StatAt(dir_fd_, entry_, &entry, false).ok() ||
      !S_ISREG(entry.st_mode) || !SameIdentity(entry, identity_)) {
    return false;
  }
  // A name of its own for the moment between the link and the rename.
  // Without memory for it, or a source of random numbers, the contents are
  // copied back instead.
  std::string temp;
  platform::Status rc =
      platform::Status::SystemError(platform::FsOp::kLink, EEXIST);
  try {
    std::random_device random;
    for (int attempt = 0; rc.Is(EEXIST) && attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", random());
      temp = "." + entry_ + suffix + ".new";
      rc = fs_->LinkAt(fd_, dir_fd_, temp);
    }
  } catch (...) {
    return false;
  }
  if (!rc.ok()) return false;
  if (!fs_->RenameAt(dir_fd_, temp, entry_).ok()) {
    fs_->UnlinkAt(dir_fd_, temp);
    return false;
  }
  return true;
}

static uint8_t ReserveCode(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? kCodeDiskFull
                                                              : kCodeOther;
}

bool TaglineFile::CopyBack(uint64_t size) {
  // Nothing of the file read changes before the room is known to be there.
  if (platform::Status rc =
          fs_->Reserve(original_fd_, static_cast<off_t>(size));
      !rc.ok()) {
    Fail(ReserveCode(rc.error()));
    return false;
  }
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> big(new (std::nothrow) char[kChunk]);
  char* buf = big ? big.get() : block_.get();
  const size_t chunk = big ? kChunk : kFileBlockSize;
  for (uint64_t at = 0; at < size;) {
    size_t want = size - at < chunk ? static_cast<size_t>(size - at) : chunk;
    platform::Result<size_t> got =
        fs_->PRead(fd_, buf, want, static_cast<off_t>(at));
    if (!got.ok() || *got == 0) {
      Fail(kCodeOther);
      return false;
    }
    platform::Status w = platform::PWriteAll(fs_, original_fd_, buf, *got,
                                             static_cast<off_t>(at));
    if (!w.ok()) {
      Fail(WriteCode(w.error()));
      return false;
    }
    at += *got;
  }
  if (!fs_->Truncate(original_fd_, static_cast<off_t>(size)).ok() ||
      !fs_->Sync(original_fd_).ok()) {
    Fail(kCodeOther);
    return false;
  }
  return true;
}

void TaglineFile::CloseAfterFailure() {
  if (!is_open()) return;
  if (state_ == State::kOutput && !rewrite_) {
    // The records written so far stay in the file.
    Close();
    if (!is_open()) return;
  }
  // Over the file read, the unnamed file goes and the file stays as it was.
  if (fd_ >= 0) fs_->Close(fd_);
  fd_ = -1;
  Release();
}

void TaglineFile::Release() {
  if (original_fd_ >= 0) fs_->Close(original_fd_);
  if (dir_fd_ >= 0) fs_->Close(dir_fd_);
  original_fd_ = -1;
  dir_fd_ = -1;
  entry_.clear();
  rewrite_ = false;
  beside_ = false;
  block_.reset();
  state_ = State::kClosed;
}

}  // namespace velmoran
