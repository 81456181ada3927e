#pragma once

#include <QString>

#include <concepts>
#include <optional>
#include <utility>

namespace korvesta {

// The message of a failed operation, as the task list or a message box shows it.
struct Failure
{
    QString message;
};

inline Failure fail(QString message)
{
    return Failure{std::move(message)};
}

// Most failures are only their message; a caller that acts differently on kinds of failure
// gets a Result whose failures also carry one of an enum (Result<int, CreateFailure>).
enum class NoKind {};

template <typename Kind>
struct KindFailure
{
    Kind kind;
    QString message;
};

template <typename Kind>
KindFailure<Kind> fail(Kind kind, QString message)
{
    return KindFailure<Kind>{kind, std::move(message)};
}

// A value or the message saying why there is none. Callers that need the reason of a failure
// (writes, reads of outside files, fetches, jobs) get it here instead of a bool and an out
// parameter, so a failure cannot be dropped without the compiler noticing the unused result.
template <typename T, typename Kind = NoKind>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure)
        requires std::same_as<Kind, NoKind>
        : m_error(std::move(failure.message))
    {}
    Result(KindFailure<Kind> failure) : m_kind(failure.kind), m_error(std::move(failure.message)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T* operator->() { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const QString& error() const { return m_error; }
    Kind errorKind() const { return m_kind; } // meaningful only when not ok()

private:
    std::optional<T> m_value;
    Kind m_kind{};
    QString m_error;
};

template <typename Kind>
class [[nodiscard]] Result<void, Kind>
{
public:
    Result() = default;
    Result(Failure failure)
        requires std::same_as<Kind, NoKind>
        : m_failed(true), m_error(std::move(failure.message))
    {}
    Result(KindFailure<Kind> failure) : m_failed(true), m_kind(failure.kind), m_error(std::move(failure.message)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }
    Kind errorKind() const { return m_kind; } // meaningful only when not ok()

private:
    bool m_failed = false;
    Kind m_kind{};
    QString m_error;
};

using Status = Result<void>;

} // namespace korvesta
