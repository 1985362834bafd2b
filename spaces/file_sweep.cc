/*
 * Trims a list of files in place, or only finds the first line in each that a trim would shorten.
 * TrimInPlace opens and locks a file, passes over binary data, trims into an unnamed file and
 * installs that one only if its bytes differ from the original. CheckFiles reads without writing
 * and stops at the first hit. Both share one scan buffer across the files, carry each result in a
 * FileEnd, send it through Report, and fold the results into an exit status. A failed file does
 * not stop the sweep, but an interrupt does.
 */
#include "spaces/file_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_replacement.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"
#include "platform/shared_dir_open.h"
#include "spaces/failure_report.h"
#include "spaces/file_names.h"
#include "spaces/line_reader.h"
#include "spaces/linux_text.h"
#include "spaces/trimmer.h"
#include "terminal/null_screen.h"

namespace spaces {
namespace {

constexpr size_t kScanBytes = 256 * 1024;

// kClean is a trim that changed nothing. It counts as success like kDone, and Report is silent on
// both.
enum class Outcome { kDone, kClean, kBinary, kFailed, kInterrupted };

// What a file's sweep came to, and the message of a failure.
struct FileEnd {
  Outcome outcome = Outcome::kDone;
  // Set for kFailed, the one outcome for which Report reads it. Only the pointer is kept, so the
  // text must outlive the FileEnd.
  const char* message = nullptr;
  uint64_t line = 0;  // the check: the first line to trim (0: none)
};

FileEnd Failed(const char* message) {
  return FileEnd{Outcome::kFailed, message, 0};
}
// In place and in a check a file is read as Linux text unless the
// trimmer's own rules are asked for: those end every line in CR LF and end
// the data at a Ctrl-Z, which a trim of a file onto itself must not do
// unasked (a CR-only file, a last line without an end, a Ctrl-Z in a log),
// and a check names the lines the trim changes.
platform::LineEnds SweepLineEnds(platform::LineEnds asked) {
  // Any request but kTagline becomes kLf. The trim and the check both ask here, so they agree on
  // how a file is read.
  return asked == platform::LineEnds::kTagline ? asked
                                               : platform::LineEnds::kLf;
}

// Also serves failed stats and reads. EINTR is taken out first because FailureMessage has no text
// for an interrupt; the rest get the input's wording, so a missing file is "File not found".
FileEnd FailedOpen(const platform::Status& rc) {
  if (rc.Is(EINTR)) return FileEnd{Outcome::kInterrupted, nullptr, 0};
  return Failed(FailureMessage(rc, FileRole::kInput));
}

// Whether the first `size` bytes of `fd` hold a NUL byte.
platform::Status HoldsNul(platform::FileSystem* fs, int fd, char* buf,
                          bool* nul) {
  *nul = false;
  // Goes on to the end of the file or the first NUL, whichever comes first, so a NUL late in a
  // long file still marks it as binary.
  for (off_t at = 0;;) {
    platform::Result<size_t> got = fs->PRead(fd, buf, kScanBytes, at);
    if (!got.ok()) return got.status();
    if (*got == 0) return {};
    if (std::memchr(buf, '\0', *got) != nullptr) {
      *nul = true;
      return {};
    }
    at += static_cast<off_t>(*got);
  }
}

// Whether `a` and `b` hold the same `size` bytes.
platform::Status SameBytes(platform::FileSystem* fs, int a, int b,
                           uint64_t size, char* buf, bool* same) {
  *same = true;
  // Each file gets half of the block, 128 KiB. A size of 300000 is compared in steps of 131072,
  // 131072 and 37856 bytes.
  const size_t half = kScanBytes / 2;
  for (uint64_t at = 0; at < size;) {
    const size_t want = size - at < half ? size - at : half;
    platform::Result<size_t> x =
        fs->PRead(a, buf, want, static_cast<off_t>(at));
    if (!x.ok()) return x.status();
    platform::Result<size_t> y =
        fs->PRead(b, buf + half, want, static_cast<off_t>(at));
    if (!y.ok()) return y.status();
    // A short read counts as a difference, so `same` stays true only when every byte was compared.
    if (*x != want || *y != want || std::memcmp(buf, buf + half, want) != 0) {
      *same = false;
      return {};
    }
    at += want;
  }
  return {};
}

// The trim of the open file `original` into the unnamed file `unnamed`,
// through descriptors of their own, as a copy named on the command line.
FileEnd TrimInto(platform::FileSystem* fs, int original, int unnamed,
                 const SweepOptions& options) {
  platform::Result<int> in = fs->Reopen(original, O_RDONLY);
  if (!in.ok()) return FailedOpen(in.status());
  platform::Result<int> out = fs->Reopen(unnamed, O_WRONLY);
  if (!out.ok()) {
    platform::IgnoreError(fs->Close(*in));  // only read, and failing already
    return Failed(FailureMessage(out.status(), FileRole::kOutput));
  }
  terminal::NullScreen screen;
  TrimmerEnv env;
  env.screen = &screen;
  env.fs = fs;
  env.named = true;
  env.input_fd = *in;
  env.output_fd = *out;
  env.line_ends = SweepLineEnds(options.line_ends);
  env.tabs = options.tabs;
  const RunResult result = RunTrimmer(env);
  // Only a failed run leaves the switch, and its own message is passed on. A break becomes
  // kInterrupted, which ends the whole sweep.
  switch (result.end) {
    case RunEnd::kDone:
      return FileEnd();
    case RunEnd::kBreak:
      return FileEnd{Outcome::kInterrupted, nullptr, 0};
    case RunEnd::kFailed:
      break;
  }
  return Failed(result.message);
}

// Opens `name` for reading and writing, write-locked, as the trimmer opens
// an output by a given name; *dir is the directory it was found in.
FileEnd OpenForRewrite(platform::FileSystem* fs, const std::string& name,
                       platform::ScopedFd* dir, platform::ScopedFd* file,
                       struct stat* st) {
  // The last part of the name is opened relative to this handle, so the directory kept in *dir is
  // the one the file was found in, even if the path is renamed meanwhile.
  platform::Result<int> d =
      fs->Open(platform::DirectoryPart(name), O_PATH | O_DIRECTORY, 0);
  if (!d.ok()) return FailedOpen(d.status());
  *dir = platform::ScopedFd(fs, *d);
  platform::Result<int> f =
      platform::OpenAtInSharedDir(fs, dir->get(), platform::LastPart(name),
                                  O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  if (!f.ok()) return FailedOpen(f.status());
  *file = platform::ScopedFd(fs, *f);
  if (platform::Status rc = fs->FStat(file->get(), st); !rc.ok()) {
    return FailedOpen(rc);
  }
  // Devices, FIFOs and sockets share the number of a directory, and so its message, "Path/File
  // access error".
  if (!S_ISREG(st->st_mode)) {
    return FailedOpen(platform::Status::ProgramError(kDirectory));
  }
  // Mode 0444 is refused here even for a user whom the kernel lets open the file for writing, as
  // for an output opened by name.
  if ((st->st_mode & 0222) == 0) {
    return Failed(FailureMessage(platform::Status::ProgramError(kReadOnly),
                                 FileRole::kOutput));
  }
  // Any lock error ends the work on this file, including that of a file system that cannot lock.
  if (platform::Status rc = fs->Lock(file->get(), F_WRLCK); !rc.ok()) {
    return Failed(rc.Is(EAGAIN) || rc.Is(EACCES)
                      ? kPermissionDenied
                      : FailureMessage(rc, FileRole::kOutput));
  }
  return FileEnd();
}

// Nothing is written to the original before InstallReplacement, so each earlier return leaves its
// contents as they were. The two ScopedFds live to the end of the function, past the scan, the
// trim and the comparison.
FileEnd TrimFileInPlace(platform::FileSystem* fs, const std::string& name,
                        const SweepOptions& options, char* buf) {
  platform::ScopedFd dir;
  platform::ScopedFd file;
  struct stat st;
  if (FileEnd opened = OpenForRewrite(fs, name, &dir, &file, &st);
      opened.outcome != Outcome::kDone) {
    return opened;
  }
  bool nul = false;
  if (platform::Status rc = HoldsNul(fs, file.get(), buf, &nul); !rc.ok()) {
    return Failed(FailureMessage(rc, FileRole::kInput));
  }
  if (nul) return FileEnd{Outcome::kBinary, nullptr, 0};
  // Taken before `file` is handed by pointer to the replacement; the trim and the comparison below
  // use this number.
  const int original = file.get();
  platform::FileReplacement replacement(fs);
  platform::Result<int> unnamed_open = replacement.OpenUnnamedFile(
      &file, &dir, platform::LastPart(name), options.spare_dir);
  if (!unnamed_open.ok()) {
    return Failed(FailureMessage(unnamed_open.status(), FileRole::kOutput));
  }
  platform::ScopedFd unnamed(fs, *unnamed_open);
  if (FileEnd trimmed = TrimInto(fs, original, unnamed.get(), options);
      trimmed.outcome != Outcome::kDone) {
    return trimmed;
  }
  struct stat made;
  if (platform::Status rc = fs->FStat(unnamed.get(), &made); !rc.ok()) {
    return Failed(FailureMessage(rc, FileRole::kOutput));
  }
  const uint64_t size = static_cast<uint64_t>(made.st_size);
  // Different sizes already prove a change. Equal sizes do not: under the CR LF rules "a", blank,
  // LF becomes "a", CR, LF, 3 bytes both times, so the contents must be compared.
  if (made.st_size == st.st_size) {
    bool same = false;
    if (platform::Status rc =
            SameBytes(fs, original, unnamed.get(), size, buf, &same);
        !rc.ok()) {
      return Failed(FailureMessage(rc, FileRole::kInput));
    }
    // The replacement is not installed, so a file with nothing to trim stays the same file.
    if (same) return FileEnd{Outcome::kClean, nullptr, 0};
  }
  if (platform::Status rc =
          replacement.InstallReplacement(unnamed.get(), size, buf, kScanBytes);
      !rc.ok()) {
    return Failed(FailureMessage(rc, FileRole::kOutput));
  }
  return FileEnd();
}

// The first line of the open file `fd` that has blanks to trim (0: none).
FileEnd FirstLineToTrim(platform::FileSystem* fs, int fd,
                        const SweepOptions& options, char* buf) {
  char* block = buf;
  // The trimmed text goes to the second half of the buffer and is never read; only the line number
  // matters. Each call may therefore overwrite the last one's output.
  char* out = buf + kScanBytes;
  std::unique_ptr<char[]> store(new (std::nothrow) char[kMaxLineBytes]);
  if (!store) return Failed(kOutOfStringSpace);
  LineReader reader(fs, fd, block, kScanBytes, store.get(),
                    /*never_waits=*/true);
  const bool linux_text =
      SweepLineEnds(options.line_ends) == platform::LineEnds::kLf;
  FileEnd end;
  if (linux_text) {
    LinuxTextTrimmer text(options.tabs);
    for (;;) {
      std::string_view in;
      if (platform::Status rc = reader.NextBytes(&in); !rc.ok()) {
        return FailedOpen(rc);
      }
      if (in.empty()) break;
      TextStep step;
      // One call may take only part of the block. What it took is removed from both the reader and
      // the view, and the rest goes round again until the block is used up or a trimmed line is
      // found.
      while (!in.empty() && text.first_trimmed_line() == 0) {
        if (!text.Trim(in, out, kScanBytes, &step).ok()) {
          return Failed(kOutOfStringSpace);
        }
        reader.Consume(step.consumed);
        in.remove_prefix(step.consumed);
      }
      if (text.first_trimmed_line() != 0) break;
    }
    // The end of the data can still bring out a trimmed line, so Finish is repeated while it
    // reports a full output block. After a hit above it is not called at all.
    while (text.first_trimmed_line() == 0 &&
           text.Finish(out, kScanBytes).out_full) {
    }
    end.line = text.first_trimmed_line();
    return end;
  }
  // Lines count from 1, which leaves 0 free to mean that none needs trimming.
  for (uint64_t number = 1;; ++number) {
    bool at_end = false;
    if (platform::Status rc = reader.AtEnd(&at_end); !rc.ok()) {
      return FailedOpen(rc);
    }
    if (at_end) return end;
    std::string_view line;
    if (platform::Status rc = reader.ReadLine(&line); !rc.ok()) {
      return rc.number() == kLineTooLong ? Failed(kIllegalFunctionCall)
                                         : FailedOpen(rc);
    }
    // Compares lengths only and builds no output: a line of 6 bytes with a trimmed length of 4 is
    // a hit.
    if (TrimmedLength(line, options.tabs) < line.size()) {
      end.line = number;
      return end;
    }
  }
}

FileEnd CheckFile(platform::FileSystem* fs, const std::string& name,
                  const SweepOptions& options, char* buf) {
  int fd = -1;
  struct stat st;
  if (platform::Status rc =
          OpenInputFile(fs, name, &fd, &st, NameSource::kGiven,
                        /*never_wait=*/true);
      !rc.ok()) {
    return FailedOpen(rc);
  }
  // OpenInputFile leaves the closing to its caller; from here on every return closes the
  // descriptor.
  platform::ScopedFd file(fs, fd);
  // The open does not wait for a FIFO's writer, so a FIFO gets as far as this test and is refused
  // instead of holding up the sweep.
  if (!S_ISREG(st.st_mode)) {
    return FailedOpen(platform::Status::ProgramError(kDirectory));
  }
  bool nul = false;
  if (platform::Status rc = HoldsNul(fs, fd, buf, &nul); !rc.ok()) {
    return FailedOpen(rc);
  }
  if (nul) return FileEnd{Outcome::kBinary, nullptr, 0};
  return FirstLineToTrim(fs, fd, options, buf);
}

// Writes one line for a binary, failed or interrupted file. Lines found by a check go through
// options.found instead, which keeps results apart from complaints.
void Report(const SweepOptions& options, const std::string& name,
            const FileEnd& end) {
  if (!options.report) return;
  if (end.outcome == Outcome::kBinary) {
    options.report("spaces: " + name +
                   ": binary file (holds a NUL byte), left alone\n");
  } else if (end.outcome == Outcome::kFailed) {
    options.report("spaces: " + name + ": " + end.message + "\n");
  } else if (end.outcome == Outcome::kInterrupted) {
    options.report("spaces: " + name + ": *Break*\n");
  }
}

// Two blocks, 512 KiB in all: the NUL scan and the comparison stay in the first, and the line
// search needs both. A failed allocation gives null, which the callers report.
std::unique_ptr<char[]> ScanBuffer() {
  return std::unique_ptr<char[]>(new (std::nothrow) char[2 * kScanBytes]);
}

}  // namespace

int TrimInPlace(platform::FileSystem* fs, const std::vector<std::string>& files,
                const SweepOptions& options) {
  std::unique_ptr<char[]> buf = ScanBuffer();
  if (!buf) {
    if (options.report) {
      options.report(std::string("spaces: ") + kOutOfStringSpace + "\n");
    }
    return 1;
  }
  int status = 0;
  for (const std::string& name : files) {
    // Tested before each file, so an interrupt between two files leaves the next one unopened but
    // still reported by name.
    FileEnd end = platform::InterruptPending()
                      ? FileEnd{Outcome::kInterrupted, nullptr, 0}
                      : TrimFileInPlace(fs, name, options, buf.get());
    Report(options, name, end);
    // Files already replaced stay trimmed; the rest of the list is not visited.
    if (end.outcome == Outcome::kInterrupted) return 1;
    // A binary file makes the trim return 1, though the sweep goes on to the next name.
    if (end.outcome == Outcome::kBinary || end.outcome == Outcome::kFailed) {
      status = 1;
    }
  }
  return status;
}

int CheckFiles(platform::FileSystem* fs, const std::vector<std::string>& files,
               const SweepOptions& options) {
  std::unique_ptr<char[]> buf = ScanBuffer();
  if (!buf) {
    if (options.report) {
      options.report(std::string("spaces: ") + kOutOfStringSpace + "\n");
    }
    return kExitCheckTrouble;
  }
  bool trouble = false;
  bool found = false;
  for (const std::string& name : files) {
    FileEnd end = platform::InterruptPending()
                      ? FileEnd{Outcome::kInterrupted, nullptr, 0}
                      : CheckFile(fs, name, options, buf.get());
    Report(options, name, end);
    if (end.outcome == Outcome::kInterrupted) return kExitCheckTrouble;
    // Unlike in TrimInPlace, a binary file is reported here but does not change the exit status.
    if (end.outcome == Outcome::kFailed) trouble = true;
    if (end.line != 0) {
      found = true;
      // One entry per file, such as "notes.txt:12", since the search ends at the first hit.
      if (options.found) {
        options.found(name + ":" + std::to_string(end.line) + "\n");
      }
    }
  }
  // Trouble outranks a find: with one unreadable file and one that needs trimming, the status is
  // kExitCheckTrouble, although the find was passed on.
  return trouble ? kExitCheckTrouble : found ? 1 : 0;
}

}  // namespace spaces
