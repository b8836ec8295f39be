#pragma once
// What a step of reading yields: its value, or the problem (kind and place)
// that kept it from one. With ReadResult (for a step that yields no value) the
// one way the reading code says that something failed: no negative codes, no
// last-error fields.

#include <optional>
#include <string>
#include <utility>

#include "ReadResult.h"

namespace orvane {

template <class T>
class ReadOutcome {
public:
    ReadOutcome(T value) : value_(std::move(value)) {}
    ReadOutcome(ReadResult problem) : problem_(std::move(problem))
    {
        if (problem_.ok())
            problem_ = ReadResult::Failed(ReadProblem::Corrupt, "no value");
    }
    static ReadOutcome Failed(ReadProblem kind, std::string what) { return ReadResult::Failed(kind, std::move(what)); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Ok when there is a value, else why there is none.
    const ReadResult& problem() const { return problem_; }
    // The problem's place, "" with a value: the message a caller shows.
    const std::string& what() const { return problem_.what; }

private:
    std::optional<T> value_;
    ReadResult problem_;
};

} // namespace orvane
