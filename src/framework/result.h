// Errors travel as values: an operation answers either its value or an error text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fw {

// The one way to make an error: Error{text}.
struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(v_).text; }
    // The error whole, to pass a failure on as a Result of any other type:
    // `if (!r) return r.failure();`
    const Error& failure() const& { return std::get<1>(v_); }
    Error failure() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, Error> v_;
};

using Status = Result<std::monostate>;

inline Status success() {
    return std::monostate{};
}

}  // namespace fw
