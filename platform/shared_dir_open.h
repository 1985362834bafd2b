// Opening a name the operator gave, in a directory that other users may
// write (a sticky directory writable by its group or by everyone, as /tmp).
// There another user may have put a symbolic link or a file of her own
// under the name, to have the program write where she cannot. So, whatever
// the kernel itself is set to protect:
//  - a symbolic link in the last place of the name is followed only when it
//    belongs to the process's effective user or to the directory's owner;
//  - an existing regular file or FIFO there is opened for writing only when
//    it belongs to one of them;
//  - a name there for anything but a directory that has more than one link
//    (a hard link) is neither opened nor followed, whoever owns it: where
//    the kernel lets anyone link any file she can see, the name shows the
//    owner of the file and not who made the name, so a file of this user's
//    own may be one she has named there.
// Anything else is refused with EACCES. In any other directory these opens
// are the plain ones. Only the last place of the name is looked at, as the
// kernel does.
#ifndef PLATFORM_SHARED_DIR_OPEN_H_
#define PLATFORM_SHARED_DIR_OPEN_H_

#include <sys/types.h>

#include <string>

#include "platform/file_system.h"

namespace platform {

// As fs->OpenAt(dir_fd, name, flags, mode), under the rule above. `dir_fd`
// (O_PATH will do) stays the caller's. Returns the descriptor (the
// caller's).
Result<int> OpenAtInSharedDir(FileSystem* fs, int dir_fd,
                              const std::string& name, int flags, mode_t mode);

// Whether the file `file` (as fstat gave it), found in `dir_fd`, may be
// written under the rule above: EACCES when the directory is one others may
// write and the file has more than one link or belongs neither to the
// process's effective user nor to the directory's owner. For a file reached
// other than by its name (a descriptor opened again).
Status MayWriteInSharedDir(FileSystem* fs, int dir_fd, const struct stat& file);

// As fs->Open(path, flags, mode) (fs->OpenInterruptible when
// `interruptible`), under the rule above; the directory of `path` is opened
// for the look and closed again. Returns the descriptor.
Result<int> OpenInSharedDir(FileSystem* fs, const std::string& path, int flags,
                            mode_t mode, bool interruptible);

}  // namespace platform

#endif  // PLATFORM_SHARED_DIR_OPEN_H_
