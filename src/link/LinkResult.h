#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tavilon {

// How a link operation ended.
enum class LinkStatus {
    Ok,       // the value is what the instrument sent (or -1: no reply asked for)
    Closed,   // the port is closed; nothing was sent
    Stopped,  // the acquisition was stopped while waiting (ReadString only)
    TimedOut, // the instrument did not answer within the time limit
    PortLost, // the port failed or vanished while waiting
    Refused,  // a parameter outside 0..255: nothing was sent
};

const char* linkStatusText(LinkStatus status);

// Thrown by LinkResult::value() for a result that carries no value, so that a
// caller can never take a timeout for data. Top-level coroutines catch it and
// report it (see platform/Launch.h).
class LinkFailure : public std::runtime_error {
public:
    explicit LinkFailure(LinkStatus status)
        : std::runtime_error(linkStatusText(status)), m_status(status) {}
    LinkStatus status() const { return m_status; }

private:
    LinkStatus m_status;
};

// The result of a link operation: a status, and a value only where the
// operation has one to give. A closed port gives 0 for a command (nothing was
// sent) and a stopped ReadString gives zero bytes; a timeout, a lost port or a
// refused frame gives no value at all.
template <typename T>
class LinkResult {
public:
    static LinkResult of(T value, LinkStatus status = LinkStatus::Ok)
    {
        return LinkResult(status, std::move(value), true);
    }
    static LinkResult failure(LinkStatus status) { return LinkResult(status, T{}, false); }

    LinkStatus status() const { return m_status; }
    bool failed() const { return !m_hasValue; }
    bool ok() const { return m_status == LinkStatus::Ok; }
    explicit operator bool() const { return !failed(); }

    const T& value() const
    {
        if (!m_hasValue)
            throw LinkFailure(m_status);
        return m_value;
    }
    T valueOr(T fallback) const { return m_hasValue ? m_value : std::move(fallback); }

private:
    LinkResult(LinkStatus status, T value, bool hasValue)
        : m_status(status), m_value(std::move(value)), m_hasValue(hasValue) {}

    LinkStatus m_status;
    T m_value;
    bool m_hasValue;
};

} // namespace tavilon
