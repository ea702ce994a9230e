#pragma once
// Every C++ file of the build reads this header first (see
// cmake/VindlePrecompiledHeaders.cmake).
//
// fmt's formatting loop, `fmt::detail::vformat_to<char>`, is a function
// template that every `fmt::format_to` and every spdlog log call reaches.
// libfmt holds it compiled; without this declaration each file that formats
// or logs compiles its own copy with the float and integer writers it pulls
// in, which was about a third of the code of such a file (9 of 29 compile
// seconds of a logging source under the sanitizers). Only the declaration
// is needed here, so this costs no more than fmt/core.h, which spdlog's
// users read anyway.

#include <fmt/core.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>& buf, basic_string_view<char> fmt,
                                      basic_format_args<buffer_context<char>> args, locale_ref loc);
}  // namespace detail
FMT_END_NAMESPACE
#endif
