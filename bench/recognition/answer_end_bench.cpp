// How long the model client takes to hand back an answer once the server has
// sent all of it, by the way the stream ends, and how long it takes to give
// up on a server that never answers or is always busy. The idle limit is 1 s
// here (90 s in the program), the first retry pause 100 ms (1 s); the
// figures scale with them.
//
// Counters: requests (per solve), failed (share of solves that threw).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "fake_chat_server.h"
#include "net/error.h"
#include "ocr_ai/ai_client.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChatReply;
using test_support::FakeChatServer;

const ocr_ai::ClientOptions kOptions{1000ms, 100ms, {}};

Json config(const FakeChatServer& server) {
    return Json{{"api_key", server.api_key()}, {"base_url", server.base_url()}, {"model", "chat-model"},
                {"prompt", ""}};
}

void run(benchmark::State& state, const ChatReply& reply) {
    FakeChatServer server;
    server.set_default(reply);
    double failed = 0;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ocr_ai::AiClient(config(server), kOptions).solve("1+1=?"));
        } catch (const net::Error&) {
            ++failed;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(server.requests().size()) / n;
    state.counters["failed"] = failed / n;
}

ChatReply answer_ending(ChatReply::End end) {
    ChatReply r = ChatReply::stream({"答案：", "B", "\n解析：斜率为负。"});
    r.end = end;
    return r;
}

void BM_AnswerEndingWithDone(benchmark::State& state) { run(state, answer_ending(ChatReply::End::Done)); }
void BM_AnswerEndingWithFinishReasonOnly(benchmark::State& state) { run(state, answer_ending(ChatReply::End::Eof)); }
void BM_AnswerDoneThenSilence(benchmark::State& state) { run(state, answer_ending(ChatReply::End::DoneHold)); }
void BM_AnswerDoneThenKeepAlives(benchmark::State& state) { run(state, answer_ending(ChatReply::End::DoneKeepAlive)); }
void BM_SilentServer(benchmark::State& state) { run(state, ChatReply::stall()); }
void BM_AlwaysBusyServer(benchmark::State& state) { run(state, ChatReply::error_status(500, "busy")); }

BENCHMARK(BM_AnswerEndingWithDone)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnswerEndingWithFinishReasonOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnswerDoneThenSilence)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerDoneThenKeepAlives)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilentServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AlwaysBusyServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
