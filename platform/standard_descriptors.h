// The three standard descriptors kept taken for the life of the program, so
// that no file it opens (a work file, an unnamed copy, the terminal) is ever
// given descriptor 0, 1 or 2 and then read or written as a standard stream.
#ifndef PLATFORM_STANDARD_DESCRIPTORS_H_
#define PLATFORM_STANDARD_DESCRIPTORS_H_

namespace platform {

// Which of the standard descriptors were closed when the program began.
struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed (for
// reading on 0, for writing on 1 and 2; inherited by programs started
// later). Call it first in main, before any file is opened. A descriptor
// that cannot be reserved (no /dev/null) stays closed and is still
// reported as closed.
ClosedStandardStreams ReserveStandardStreams();

}  // namespace platform

#endif  // PLATFORM_STANDARD_DESCRIPTORS_H_
