#include "velmoran/tagline_file.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "velmoran/file_name.h"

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
}

void TaglineFile::SetStatus(char a, char b) {
  status_[0] = a;
  status_[1] = b;
}

void TaglineFile::Fail(uint8_t code) {
  code_ = code;
  SetStatus('9', static_cast<char>(code));
}

// Opens `path` with `flags`, asking once for room for more open files when
// there are too many. Returns the descriptor or -errno.
static int OpenWithRoom(platform::FileSystem* fs, const std::string& path,
                        int flags, mode_t mode) {
  int fd = fs->Open(path, flags, mode);
  if ((fd == -EMFILE || fd == -ENFILE) && fs->RaiseFileLimit() == 0) {
    fd = fs->Open(path, flags, mode);
  }
  return fd;
}

bool TaglineFile::BeginOpen(ResolvedName* resolved) {
  SetStatus('0', '0');
  if (is_open()) {
    SetStatus('4', '1');
    return false;
  }
  try {
    FormedName formed;
    if (uint8_t code = FormFileName(name_field_, kNameLength, &formed)) {
      Fail(code);
      return false;
    }
    if (uint8_t code = ResolveFileName(fs_, formed, resolved)) {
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
  int rc = fs_->FStat(fd, st);
  if (rc < 0 || S_ISDIR(st->st_mode)) {
    fs_->Close(fd);
    Fail(rc < 0 ? OpenCode(-rc) : kCodeAccessDenied);
    return false;
  }
  if ((rc = fs_->Lock(fd, lock_type)) < 0) {
    fs_->Close(fd);
    Fail(rc == -EAGAIN || rc == -EACCES ? kCodeAccessDenied : OpenCode(-rc));
    return false;
  }
  return true;
}

void TaglineFile::OpenInput() {
  ResolvedName resolved;
  if (!BeginOpen(&resolved)) return;
  if (!resolved.exists) {
    code_ = kCodeNotFound;
    SetStatus('3', '5');
    return;
  }
  // O_NONBLOCK keeps a FIFO from holding the open; nothing is read from a
  // file whose size is 0 anyway.
  int fd = OpenWithRoom(fs_, path_, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) {
    if (fd == -ENOENT) {
      code_ = kCodeNotFound;
      SetStatus('3', '5');
      return;
    }
    return Fail(OpenCode(-fd));
  }
  // Other programs are kept from writing while the file is read.
  struct stat st;
  if (!CheckAndLock(fd, F_RDLCK, &st)) return;
  block_.reset(NewBlock());
  if (!block_) {
    fs_->Close(fd);
    return Fail(kCodeNoMemory);
  }
  fd_ = fd;
  identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  data_end_ = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  position_ = 0;
  block_start_ = 0;
  block_fill_ = 0;
  block_loaded_ = false;
  at_end_ = false;
  state_ = State::kInput;
}

void TaglineFile::OpenOutput(const FileIdentity* replaces) {
  ResolvedName resolved;
  if (!BeginOpen(&resolved)) return;
  replace_target_.clear();
  replace_temp_.clear();

  // The block buffer first: without it the file is not touched.
  block_.reset(NewBlock());
  if (!block_) return Fail(kCodeNoMemory);
  // The file is opened without emptying it: when another program holds it,
  // it is refused unchanged.
  int fd = OpenWithRoom(fs_, path_, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return Fail(OpenCode(-fd));
  struct stat st;
  if (!CheckAndLock(fd, F_WRLCK, &st)) return;
  int rc;
  int out = fd;
  if (replaces != nullptr && replaces->valid && S_ISREG(st.st_mode) &&
      st.st_dev == replaces->dev && st.st_ino == replaces->ino) {
    // The output is the file just read: the records go to a new file beside
    // it, which replaces it only when complete. The original stays open and
    // locked until then.
    std::string real;
    if ((rc = fs_->RealPath(path_, &real)) < 0) {
      fs_->Close(fd);
      return Fail(OpenCode(-rc));
    }
    try {
      std::random_device random;
      for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", random());
        std::string temp =
            DirectoryOf(real) + "/." + BaseOf(real) + suffix + ".new";
        out = OpenWithRoom(fs_, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                           0600);
        if (out != -EEXIST) {
          if (out >= 0) replace_temp_ = std::move(temp);
          break;
        }
      }
    } catch (const std::bad_alloc&) {
      out = -ENOMEM;  // no memory for the name
    } catch (const std::exception&) {
      out = -EIO;  // no source of random numbers
    }
    if (out < 0) {
      fs_->Close(fd);
      return Fail(OpenCode(-out));
    }
    replace_target_ = std::move(real);
    replace_fd_ = fd;
    replace_mode_ = st.st_mode & 07777;
  } else if (S_ISREG(st.st_mode) && st.st_size != 0 &&
             (rc = fs_->Truncate(fd, 0)) < 0) {
    fs_->Close(fd);
    return Fail(kCodeOther);
  }
  fd_ = out;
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
  ssize_t got = fs_->PRead(fd_, block_.get(), want, static_cast<off_t>(start));
  if (got < 0) {
    Fail(kCodeOther);
    return false;
  }
  if (static_cast<uint64_t>(got) < want) {
    // The file became shorter since it was opened: its data ends here.
    data_end_ = start + static_cast<uint64_t>(got);
  }
  block_start_ = start;
  block_fill_ = static_cast<uint32_t>(got);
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
  SetStatus('0', '0');
  return true;
}

void TaglineFile::Read() {
  SetStatus('0', '0');
  if (state_ != State::kInput) {
    SetStatus('4', '7');
    return;
  }
  if (at_end_) {
    SetStatus('4', '6');
    return;
  }
  if (ReadPlainLine()) return;
  SetStatus('1', '0');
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
    SetStatus('0', '4');
  } else if (delivered) {
    SetStatus('0', '0');
  } else {
    at_end_ = true;  // status stays "10"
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
  size_t done = 0;
  while (done < block_fill_) {
    ssize_t w = fs_->PWrite(fd_, block_.get() + done, block_fill_ - done,
                            static_cast<off_t>(block_start_ + done));
    if (w <= 0) {
      // Nothing, or only part of the block, was stored.
      Fail(w == 0 ? kCodeDiskFull : WriteCode(static_cast<int>(-w)));
      write_failed_ = code_;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  written_end_ = block_start_ + block_fill_;
  if (block_fill_ == kFileBlockSize) {
    block_start_ += kFileBlockSize;
    block_fill_ = 0;
  }
  return true;
}

void TaglineFile::Write() {
  SetStatus('0', '0');
  if (state_ != State::kOutput) {
    SetStatus('4', '8');
    return;
  }
  if (write_failed_) return Fail(write_failed_);
  size_t length = kRecordSize;
  while (length > 0 && record_area_[length - 1] == ' ') --length;
  PutLine(record_area_, length);
}

void TaglineFile::WriteRecord(const char* text, size_t len) {
  SetStatus('0', '0');
  if (state_ != State::kOutput) {
    SetStatus('4', '8');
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
  SetStatus('0', '0');
  if (!is_open()) {
    SetStatus('4', '2');
    return;
  }
  if (state_ == State::kOutput) {
    if (!write_failed_ && !FlushBlock()) return;  // the file stays open
    uint64_t end = write_failed_ ? written_end_ : position_;
    if (regular_ && fs_->Truncate(fd_, static_cast<off_t>(end)) < 0) {
      return Fail(kCodeOther);
    }
    if (!replace_temp_.empty()) {
      if (write_failed_) return Fail(write_failed_);
      // The new file takes the place of the one it replaces.
      if (fs_->Chmod(fd_, replace_mode_) < 0 ||
          fs_->Rename(replace_temp_, replace_target_) < 0) {
        return Fail(kCodeOther);
      }
      replace_temp_.clear();
    }
  }
  int rc = fs_->Close(fd_);
  fd_ = -1;
  Release();
  if (rc < 0) Fail(kCodeCloseFailed);
}

void TaglineFile::CloseAfterFailure() {
  if (!is_open()) return;
  if (!replace_temp_.empty()) {
    // The original is left as it was.
    fs_->Unlink(replace_temp_);
    replace_temp_.clear();
  } else if (state_ == State::kOutput) {
    // The records written so far stay in the file.
    Close();
    if (!is_open()) return;
  }
  if (fd_ >= 0) fs_->Close(fd_);
  fd_ = -1;
  Release();
}

void TaglineFile::Release() {
  if (replace_fd_ >= 0) fs_->Close(replace_fd_);
  replace_fd_ = -1;
  if (!replace_temp_.empty()) fs_->Unlink(replace_temp_);
  replace_temp_.clear();
  replace_target_.clear();
  block_.reset();
  state_ = State::kClosed;
}

}  // namespace velmoran
