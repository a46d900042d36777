#pragma once
// Guarded GUI handlers: a handler that throws is reported to the crash log
// and returns; the program carries on. Like Qt's own connections, the wrapper
// drops trailing signal arguments the handler does not take (clicked(bool)
// reaching a handler without parameters).
//
//   connect(button, &QPushButton::clicked, this, SAFE_SLOT(this, MainWindow, add_log_clicked));
//   connect(timer, &QTimer::timeout, this, crash_log::safe_slot("MainWindow.tick", [this] { tick(); }));

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "crash_log/crash_log.h"

namespace crash_log::detail {

template <class F, class Tuple, std::size_t... I>
constexpr bool takes_prefix(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

template <class F, class Tuple, std::size_t... I>
decltype(auto) call_with(F& f, Tuple& args, std::index_sequence<I...>) {
    return f(std::get<I>(args)...);
}

// Calls f with the longest prefix of args that it accepts.
template <std::size_t N, class F, class Tuple>
decltype(auto) call_prefix(F& f, Tuple& args) {
    if constexpr (takes_prefix<F, Tuple>(std::make_index_sequence<N>{})) {
        return call_with(f, args, std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler takes none of the signal's argument lists");
        if constexpr (N > 0) return call_prefix<N - 1>(f, args);
    }
}

}  // namespace crash_log::detail

namespace crash_log {

// Wraps `handler`; `name` is "Class.method" for the report header. A handler
// that returns a value gives std::optional of it, empty after a failure.
template <class F>
auto safe_slot(const char* name, F handler) {
    return [name, handler = std::move(handler)](auto&&... raw) mutable {
        auto args = std::forward_as_tuple(raw...);
        using R = decltype(detail::call_prefix<sizeof...(raw)>(handler, args));
        if constexpr (std::is_void_v<R>) {
            try {
                detail::call_prefix<sizeof...(raw)>(handler, args);
            } catch (...) {
                report_handler_failure(name);
            }
        } else {
            try {
                return std::optional<std::decay_t<R>>(detail::call_prefix<sizeof...(raw)>(handler, args));
            } catch (...) {
                report_handler_failure(name);
                return std::optional<std::decay_t<R>>();
            }
        }
    };
}

// A member function of `obj`, named after its class and method.
template <class Obj, class R, class C, class... A>
auto safe_slot(const char* name, Obj* obj, R (C::*method)(A...)) {
    return safe_slot(name, [obj, method](A... a) -> R { return (obj->*method)(std::forward<A>(a)...); });
}

}  // namespace crash_log

#define SAFE_SLOT(obj, Class, method) ::crash_log::safe_slot(#Class "." #method, obj, &Class::method)
