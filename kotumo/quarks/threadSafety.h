#pragma once
// The locking convention spelled for clang's thread-safety analysis (-Wthread-safety): a lock
// type is a capability, a guard that holds one for its scope a scoped capability, a member names
// the lock that guards it, and a helper names the lock its caller must hold. Other compilers
// see nothing.

#if defined(__clang__)
#define KOTUMO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KOTUMO_THREAD_ANNOTATION(x)
#endif

#define KOTUMO_CAPABILITY(name) KOTUMO_THREAD_ANNOTATION(capability(name))
#define KOTUMO_SCOPED_CAPABILITY KOTUMO_THREAD_ANNOTATION(scoped_lockable)
#define KOTUMO_GUARDED_BY(lock) KOTUMO_THREAD_ANNOTATION(guarded_by(lock))
#define KOTUMO_REQUIRES(...) KOTUMO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KOTUMO_ACQUIRE(...) KOTUMO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KOTUMO_RELEASE(...) KOTUMO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// For the one function whose lock outlives it in the object it returns.
#define KOTUMO_NO_THREAD_SAFETY_ANALYSIS KOTUMO_THREAD_ANNOTATION(no_thread_safety_analysis)
