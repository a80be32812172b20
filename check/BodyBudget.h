#pragma once

#include "check/Address.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace koushin {

// The bytes of page bodies held at once over all transfers: those being read, and those read and
// handed on until the client is done with them. A reader whose next bytes would not fit waits for
// bytes to be freed. Only when nothing handed on is left to free may the server of the reader that
// came first go past the limit, all its readers alike (on HTTP/2 they share a connection): readers
// that wait never wait for each other, and the limit is passed by one server's bodies at most.
// Used on one thread only.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : limit_(limit) {}

    // A body that is about to be read, from `server`.
    std::uint64_t join(const HostKey& server);
    // Whether `reader` may hold `bytes` more; when not, it holds nothing more and should wait.
    bool take(std::uint64_t reader, std::size_t bytes);
    // The reader is done reading: what it holds is handed on, still held until release().
    std::size_t leave(std::uint64_t reader);
    void release(std::size_t bytes);
    // Whether readers that wait may go on now: bytes were freed or a reader left since the last call.
    bool takeChanged();

    std::size_t held() const { return held_; }
    std::size_t limit() const { return limit_; }

private:
    struct Reader {
        HostKey server;
        std::size_t held = 0;
    };
    std::size_t limit_;
    std::size_t held_ = 0;    // by readers and handed on
    std::size_t reading_ = 0; // by readers
    std::map<std::uint64_t, Reader> readers_;
    std::uint64_t next_ = 0;
    bool changed_ = false;
};

// Bytes of a body handed on, given back to their budget when this goes.
class HeldBody {
public:
    HeldBody() = default;
    HeldBody(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    HeldBody(HeldBody&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    HeldBody& operator=(HeldBody&& other) noexcept;
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;
    ~HeldBody() { reset(); }

    void reset();
    std::size_t bytes() const { return budget_ ? bytes_ : 0; }

private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace koushin
