#pragma once
// A data file opened for plain reads, closed on every way out: the checks of
// FileHeader.h and PageWalk.h read a file before (or instead of) mapping it.

#include "platform/foundation/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace corvix::lmdb {

class ReadOnlyFile {
public:
    // Opens `path`; isOpen() and `openError` tell whether that worked.
    explicit ReadOnlyFile(const std::string& path);

    bool isOpen() const { return descriptor_.isOpen(); }
    int openError() const { return openError_; }
    int descriptor() const { return descriptor_.get(); }

    // Reads up to `size` bytes at `offset`, retrying until all came or the file
    // ended: the count read, or -1 with `error` set.
    long long readAt(void* buffer, std::size_t size, std::uint64_t offset, int& error) const;

private:
    platform::FileDescriptor descriptor_;
    int openError_ = 0;
};

}  // namespace corvix::lmdb
