#include "check/BodyBudget.h"

#include <algorithm>
#include <utility>

namespace koushin {

std::uint64_t BodyBudget::join(const HostKey& server)
{
    const std::uint64_t reader = next_++;
    readers_.emplace(reader, Reader{server, 0});
    return reader;
}

bool BodyBudget::take(std::uint64_t reader, std::size_t bytes)
{
    const auto found = readers_.find(reader);
    if (found == readers_.end())
        return false;
    const bool fits = held_ + bytes <= limit_;
    const bool handedOnFreed = held_ == reading_;
    if (!fits && !(handedOnFreed && readers_.begin()->second.server == found->second.server))
        return false;
    found->second.held += bytes;
    held_ += bytes;
    reading_ += bytes;
    return true;
}

std::size_t BodyBudget::leave(std::uint64_t reader)
{
    const auto found = readers_.find(reader);
    if (found == readers_.end())
        return 0;
    const std::size_t bytes = found->second.held;
    reading_ -= bytes;
    readers_.erase(found);
    changed_ = true;
    return bytes;
}

void BodyBudget::release(std::size_t bytes)
{
    held_ -= std::min(bytes, held_ - reading_);
    changed_ = true;
}

bool BodyBudget::takeChanged()
{
    return std::exchange(changed_, false);
}

HeldBody& HeldBody::operator=(HeldBody&& other) noexcept
{
    if (this != &other) {
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
    }
    return *this;
}

void HeldBody::reset()
{
    if (budget_)
        std::exchange(budget_, nullptr)->release(bytes_);
}

} // namespace koushin
