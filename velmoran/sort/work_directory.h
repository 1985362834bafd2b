// The sort's work directory and its work files: the directory from "TMP",
// the names with the sort's letter, the safe creation of a work file and
// the claim of a letter.
#ifndef VELMORAN_SORT_WORK_DIRECTORY_H_
#define VELMORAN_SORT_WORK_DIRECTORY_H_

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace velmoran {

struct WorkDirectory {
  // What every work file name begins with: "" (the current directory), a
  // directory ending in "/", or a value of "TMP" that ends in ":" as it
  // stands ("D:" names "D:$SORTA$.TMP" in the current directory).
  std::string prefix;
  // The directory the named work files lie in, where the unnamed ones go
  // too: the prefix up to and including its last "/" ("" for the current
  // directory).
  std::string directory;
};

// From the value of "TMP": unset, longer than 54 characters, or empty
// before its first ";": the current directory. Otherwise the part before
// the first ";", with every "\" read as the directory separator "/", is the
// prefix; "/" is appended unless the part ends with "/" or ":".
WorkDirectory WorkDirectoryFromTmp(const std::optional<std::string>& tmp);

// "$SORT" letter "$." suffix, e.g. WorkFileName(d, 'A', "TMP") is
// d.prefix + "$SORTA$.TMP".
std::string WorkFileName(const WorkDirectory& dir, char letter,
                         const std::string& suffix);
// The suffix of run `number` (0..99): "000" .. "099".
std::string RunSuffix(int number);
inline constexpr const char* kClaimSuffix = "TMP";
inline constexpr const char* kSpareSuffix = "$$$";

// Creates the work file `path`, or takes over a file of that name that no
// other process holds, and empties it. It opens without following a
// symbolic link and without waiting on a FIFO, and refuses anything but a
// regular file with one link owned by this user; it takes a whole-file
// write lock before it empties the file, so a file another sort holds is
// never touched. The file ends with mode 0600. When too many files are open
// it asks once for room for more and tries again. Returns the descriptor,
// or the failure (EAGAIN or EACCES when another process holds it, EINVAL
// for a file of the wrong kind or owner). A failure removes the name only
// when the file was made here, or taken over with the lock held: a file,
// link or FIFO someone else put there stays.
platform::Result<int> CreateWorkFile(platform::FileSystem* fs,
                                     const std::string& path);

// The claim of a letter: the claim file created (as above) and held.
struct Claim {
  char letter = 0;  // 0: no letter could be claimed
  int fd = -1;
  std::string path;
};

// Tries the letters A to Z in turn; the first whose claim file can be
// created is the sort's, in *claim. Fails as the claim of Z did when no
// letter could be claimed, or with ENOMEM (op kNone) when there is no
// memory for a name; *claim is then left as it was.
platform::Status ClaimLetter(platform::FileSystem* fs, const WorkDirectory& dir,
                             Claim* claim);

// A named work file held open. Destruction leaves both the descriptor and
// the name: Close() or Remove() lets them go.
struct WorkFile {
  std::string path;
  int fd = -1;
  bool refs = false;  // a run of references to pinned records
};

// The work files of one sort, named with its letter in its work directory.
// Nothing here throws; a name without the memory for it fails with ENOMEM
// (op kNone).
class WorkFiles {
 public:
  // Neither is owned; both must outlive this object.
  WorkFiles(platform::FileSystem* fs, const WorkDirectory* dir)
      : fs_(fs), dir_(dir) {}

  // The letter the names are made with (the sort's claim).
  void set_letter(char letter) { letter_ = letter; }

  // The name of the work file with `suffix` into *path.
  platform::Status Name(const std::string& suffix, std::string* path) const;
  // Creates the work file named by `suffix` as *f, failing as
  // CreateWorkFile does (f->path is set whenever the name could be made).
  platform::Status Create(const std::string& suffix, WorkFile* f);
  // Deletes the file, then closes it: the name goes while the file is
  // still locked, so it is never taken from another sort that claims it
  // anew. Fails as the unlink did, else as the close (success when *f was
  // not open); the file is closed either way.
  platform::Status Remove(WorkFile* f);
  // Closes the file and leaves its name: for a sort that ends after an
  // interrupt or a failure, whose names the next sort takes over.
  void Close(WorkFile* f);
  // Gives the file open as *from the name of *to (its path set, nothing
  // open), while it is still open and locked, so that the name is never
  // free for someone else in between; *to then holds it, *from nothing.
  // Whatever this user left under the name is replaced. Fails, with
  // nothing changed, as the rename or the look at the name did, or with
  // EEXIST (op kRename) when another user holds the name, or when it is one
  // of more than one name of what it names (a hard link).
  platform::Status MoveTo(WorkFile* from, WorkFile* to);

 private:
  platform::FileSystem* fs_;
  const WorkDirectory* dir_;
  char letter_ = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_WORK_DIRECTORY_H_
