#pragma once
// A cursor over a raw byte buffer: read values at the cursor, hand out room to
// write one, and move on by the size of the last value.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

namespace corvix {

struct MemPtr {
    std::uint8_t* address = nullptr;
    std::int64_t sizeOfLastValueAsType = 0;
    std::int64_t countOfBytesWritten = 0;

    explicit MemPtr(void* pointer, std::int64_t written = 0)
        : address(static_cast<std::uint8_t*>(pointer)), countOfBytesWritten(written) {}
    explicit MemPtr(const void* pointer, std::int64_t written = 0)
        : address(static_cast<std::uint8_t*>(const_cast<void*>(pointer))), countOfBytesWritten(written) {}
    MemPtr(const MemPtr& other) : address(other.address), countOfBytesWritten(other.countOfBytesWritten) {}
    MemPtr& operator=(const MemPtr& other) = default;

    // Copies a T from the cursor (no alignment needed).
    template <class T>
        requires std::is_trivially_copyable_v<T>
    T valueAs() {
        T value;
        std::memcpy(&value, address, sizeof(T));
        sizeOfLastValueAsType = static_cast<std::int64_t>(sizeof(T));
        return value;
    }

    // Room for one T at the cursor; counts it as written. Requires: the cursor is
    // aligned for T (store<T>() has no such need).
    template <class T>
    T* pointerTo() {
        sizeOfLastValueAsType = static_cast<std::int64_t>(sizeof(T));
        countOfBytesWritten += sizeOfLastValueAsType;
        return reinterpret_cast<T*>(address);
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void store(const T& value) {
        std::memcpy(address, &value, sizeof(T));
        sizeOfLastValueAsType = static_cast<std::int64_t>(sizeof(T));
        countOfBytesWritten += sizeOfLastValueAsType;
    }

    MemPtr advance() const { return advance(sizeOfLastValueAsType); }
    MemPtr advance(std::int64_t bytes) const {
        MemPtr next(*this);
        next.address = address + bytes;
        return next;
    }
    template <class T>
    MemPtr advance() const { return advance(static_cast<std::int64_t>(sizeof(T))); }

    void* asUnsafeMutableRawPointer() const { return address; }
    std::int64_t bytesWrittenSinceInitialInit() const { return countOfBytesWritten; }

    template <class T>
    static std::int64_t sizeofType() { return static_cast<std::int64_t>(sizeof(T)); }

    // A new uninitialised buffer, or nullptr when allocation fails.
    static void* alloc(std::size_t size) { return std::malloc(size); }
    // A cursor over a new zero-filled buffer; none when allocation fails.
    static std::optional<MemPtr> calloc(std::size_t size) {
        void* buffer = std::calloc(size == 0 ? 1 : size, 1);
        if (!buffer) return std::nullopt;
        return MemPtr(buffer);
    }
    static void free(void* buffer) { std::free(buffer); }
};

}  // namespace corvix
