// Read by ThreadSanitizer only, in a build with it. A worker thread that used Qt
// (typing a file by its content) and then ended leaves Qt's record of that
// thread behind, which Qt destroys at exit on the main thread; Qt is not built
// with the sanitizer, so it cannot see that the thread had ended, and reports
// the destruction of the record's wait condition. The test programs say the
// same (tests/support/TestMain.cpp); these programs run under them.

#if defined(__SANITIZE_THREAD__)
#define QUORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef QUORVEL_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() { return "race:QWaitCondition::~QWaitCondition\n"; }
#endif
