// Clang's thread safety analysis (-Wthread-safety): which mutex guards a
// member, which a function needs held. The compiler checks them where it
// can; under another compiler the macros are empty.
#ifndef PLATFORM_THREAD_ANNOTATIONS_H_
#define PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define THREAD_ANNOTATION_ATTRIBUTE__(x) __attribute__((x))
#else
#define THREAD_ANNOTATION_ATTRIBUTE__(x)
#endif

// A class whose objects are locks.
#define LOCKABLE THREAD_ANNOTATION_ATTRIBUTE__(lockable)
// A class whose objects hold a lock from their construction to their end.
#define SCOPED_LOCKABLE THREAD_ANNOTATION_ATTRIBUTE__(scoped_lockable)
// A member read and written only with the mutex `x` held.
#define GUARDED_BY(x) THREAD_ANNOTATION_ATTRIBUTE__(guarded_by(x))
// A function called only with the mutexes held.
#define EXCLUSIVE_LOCKS_REQUIRED(...) \
  THREAD_ANNOTATION_ATTRIBUTE__(exclusive_locks_required(__VA_ARGS__))
// A function called only without the mutexes held (it takes them).
#define LOCKS_EXCLUDED(...) \
  THREAD_ANNOTATION_ATTRIBUTE__(locks_excluded(__VA_ARGS__))
// A function that takes the lock (the object itself when none is named).
#define EXCLUSIVE_LOCK_FUNCTION(...) \
  THREAD_ANNOTATION_ATTRIBUTE__(exclusive_lock_function(__VA_ARGS__))
// A function that lets the lock go.
#define UNLOCK_FUNCTION(...) \
  THREAD_ANNOTATION_ATTRIBUTE__(unlock_function(__VA_ARGS__))

#endif  // PLATFORM_THREAD_ANNOTATIONS_H_
