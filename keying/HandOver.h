#pragma once

// Marks a hand-over of work from one thread to another for the thread
// sanitizer. Qt's event queue is not built with the sanitizer, so it cannot
// see that a queued call orders everything the sending thread wrote before
// everything the receiving thread reads; without these marks each queued
// call would be reported as a race. They compile to nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define ZARVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARVO_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZARVO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace zarvo {

// Called by the sending thread just before it queues the work.
inline void handOverSent([[maybe_unused]] const void* channel)
{
#ifdef ZARVO_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(channel));
#endif
}

// Called by the receiving thread before the work runs.
inline void handOverReceived([[maybe_unused]] const void* channel)
{
#ifdef ZARVO_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

} // namespace zarvo
