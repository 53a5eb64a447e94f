#pragma once

// faultOf: runs a call that should fail and answers a line that names how it failed, so a table
// of cases can compare failures as text. Each test names the errors it expects by the describers
// it passes; an error none of them takes passes through and fails the test on its own.

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

namespace LQBatchRename::TestSupport {

namespace Detail {

template <typename F>
struct ParameterOf : ParameterOf<decltype(&F::operator())> {};
template <typename C, typename R, typename A>
struct ParameterOf<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <typename R, typename A>
struct ParameterOf<R(A)> {
    using type = std::decay_t<A>;
};
template <typename R, typename A>
struct ParameterOf<R (*)(A)> {
    using type = std::decay_t<A>;
};

template <typename Describe, typename... Rest>
std::string describe(const std::exception_ptr& error, const Describe& first, const Rest&... rest) {
    try {
        std::rethrow_exception(error);
    } catch (const typename ParameterOf<Describe>::type& e) {
        return first(e);
    } catch (...) {
        if constexpr (sizeof...(Rest) > 0) return describe(error, rest...);
        else throw;
    }
}

} // namespace Detail

// "none" when `call` returns; else what the first describer whose parameter type matches the
// thrown error makes of it (describers are tried in order, as catch clauses are).
template <typename... Describers>
std::string faultOf(const std::function<void()>& call, const Describers&... describers) {
    try {
        call();
    } catch (...) {
        return Detail::describe(std::current_exception(), describers...);
    }
    return "none";
}

} // namespace LQBatchRename::TestSupport
