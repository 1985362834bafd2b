// New contents for a file that is open for writing and locked: they are
// written to an unnamed file, and only once they are complete do they take
// the file's place, so that a failure before that leaves the file as it
// was.
//
// The new contents are installed in one of two ways. Where a replace keeps
// what the file is (one name, an owner, group, mode and extended
// attributes the unnamed file can be given, a directory that takes it),
// the unnamed file is given them, written to disk and renamed over the
// file's directory entry in one step. Otherwise the file itself is
// rewritten: the room for the new contents is reserved on its disk first,
// then they are copied over it from its start, it is cut to their length
// and written to disk; every name of the file then reads them, and its
// inode, links, owner and mode stay.
#ifndef PLATFORM_FILE_REPLACEMENT_H_
#define PLATFORM_FILE_REPLACEMENT_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/scoped_fd.h"
#include "platform/status.h"

namespace platform {

class FileReplacement {
 public:
  // `fs` must outlive the replacement.
  explicit FileReplacement(FileSystem* fs) : fs_(fs) {}
  // Lets go of the file and its directory; the file stays as it was,
  // unless Install() gave it the new contents.
  ~FileReplacement() { Release(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the unnamed file the new contents are to be written to: in the
  // directory open as *dir (which holds the file as `entry`), else, when
  // that directory takes no new file or *dir is not open, in `spare_dir`.
  // The caller owns the descriptor returned. On success takes *original
  // (open for writing and locked) and *dir; on failure leaves them to
  // their owner and returns the failed open.
  Result<int> OpenUnnamedFile(ScopedFd* original, ScopedFd* dir,
                              std::string entry, const std::string& spare_dir);

  // Whether OpenUnnamedFile() succeeded and the file is still held.
  bool active() const { return original_fd_ >= 0; }

  // Gives the file the first `size` bytes of the unnamed file open as
  // `unnamed_fd`, by the rename where it keeps what the file is, else by
  // the copy back (see above). `spare` (`spare_size` bytes, at least one)
  // is the buffer of the copy back when no larger one can be had. A
  // failure of the copy back is that of the call that failed: the
  // reservation (FsOp::kReserve) and the writes (kWrite) leave the file
  // unchanged and as it was, respectively part copied; a read that finds
  // the unnamed file shorter than `size` fails with EIO (kRead).
  Status InstallReplacement(int unnamed_fd, uint64_t size, char* spare,
                            size_t spare_size);

  // Lets go of the file and its directory, leaving the file as it stands.
  void Release();

 private:
  // Gives the unnamed file the owner, group, extended attributes and mode
  // of `original`; false when one of them cannot be given.
  bool CopyOwnerModeAndAttributes(int unnamed_fd, const struct stat& original);
  // Renames the unnamed file over the directory entry, which must still be
  // `original` itself; false, with nothing changed, when it cannot.
  bool RenameOverEntry(int unnamed_fd, const struct stat& original);
  Status CopyBack(int unnamed_fd, uint64_t size, char* spare,
                  size_t spare_size);

  FileSystem* fs_;
  int original_fd_ = -1;
  int dir_fd_ = -1;      // the directory the file was found in, or -1
  std::string entry_;    // the file's entry in it
  bool beside_ = false;  // the unnamed file is in that directory
};

}  // namespace platform

#endif  // PLATFORM_FILE_REPLACEMENT_H_
