#pragma once
// OpenSSL frees its per-thread state from an exit handler by default. Worker
// threads of the queues are detached and may still be ending when the process
// exits; their own thread-exit cleanup then frees the same state a second time.
// The set-up here leaves that cleanup to the end of the process; it runs while
// statics are made, before any other use of OpenSSL can set it up differently.
//
// It is linked only into programs that call OpenSSL: every file that does
// includes this header, whose reference below pulls the set-up in with it, so
// that a program that makes no digest and opens no secure connection does not
// load the library at start-up.

namespace platform {

extern const bool kOpenSSLKeptUntilExit;

}  // namespace platform

namespace {
[[gnu::used]] const bool* const kOpenSSLSetUpLinked = &platform::kOpenSSLKeptUntilExit;
}  // namespace
