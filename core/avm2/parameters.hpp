#pragma once
// `FunctionArgs`: the arguments a native receives, either the coerced declared
// parameters borrowed from its frame or an owned list (a native that takes
// rest or `arguments`, or a caller that assembled the arguments itself). The
// `ParametersExt` accessors hand out an argument in the variant its declared
// type promises; another variant means the native and its declaration
// disagree, which is fatal. Only a null where a non-null object or string is
// required is the script's error (TypeError 2007).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class FunctionArgs {
public:
    // Borrowed.
    FunctionArgs(std::span<const Value> values) : view_(values) {}
    // Owned.
    explicit FunctionArgs(std::vector<Value> values) : owned_(std::move(values)), view_(owned_) {}
    FunctionArgs(const FunctionArgs&) = delete;
    FunctionArgs& operator=(const FunctionArgs&) = delete;

    size_t len() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    // Fatal past the end.
    const Value& operator[](size_t index) const;
    std::span<const Value> as_span() const { return view_; }
    // An owned copy of all arguments, in order.
    std::vector<Value> to_vec() const { return {view_.begin(), view_.end()}; }

    using FunctionArgsIter = std::span<const Value>::iterator;
    FunctionArgsIter begin() const { return view_.begin(); }
    FunctionArgsIter end() const { return view_.end(); }

private:
    std::vector<Value> owned_;
    std::span<const Value> view_;
};

// The typed accessors of native arguments.
class ParametersExt {
public:
    explicit ParametersExt(const FunctionArgs& args) : args_(args) {}
    // An object, or TypeError 2007 naming `name` for null.
    Result<Object> get_object(Activation& activation, size_t index, std::string_view name) const;
    // An object, or none for null.
    std::optional<Object> try_get_object(size_t index) const;
    Result<common::AvmString> get_string_non_null(Activation& activation, size_t index,
                                                  std::string_view name) const;
    bool get_bool(size_t index) const;
    // ToInt32 and ToUint32 of a number; never valueOf or toString.
    int32_t get_i32(size_t index) const;
    uint32_t get_u32(size_t index) const;
    // A function object, or none for null.
    std::optional<Object> try_get_function(size_t index) const;

private:
    const FunctionArgs& args_;
};

}  // namespace vindle::avm2
