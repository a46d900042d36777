#pragma once
// One round of the paper service's busiest path, as a quiz taker's share
// link makes it: publish a paper, then fetch it by its code.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>

#include "json/json.h"

// False, with the benchmark marked skipped, when the service refused.
inline bool publish_and_fetch(httplib::Client& http, const std::string& body, benchmark::State& state) {
    const auto put = http.Post("/api/doc", body, "application/json");
    const auto code = put ? json::parse(put->body) : std::nullopt;
    if (!code || !code->value("ok", false)) {
        state.SkipWithError("publish failed");
        return false;
    }
    const auto got = http.Get("/api/doc?code=" + code->value("code", ""));
    if (!got || got->status != 200) {
        state.SkipWithError("fetch failed");
        return false;
    }
    return true;
}
