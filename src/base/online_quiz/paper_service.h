#pragma once
// Requests of the paper service: getting a published paper, publishing one
// and claiming its owner key. `base` is the service's address without a
// trailing "/" (config_store::key::service_base). Blocking; every failure
// throws net::Error, whose text() callers show after their own prefix.

#include <chrono>
#include <functional>
#include <string>

#include "json/json.h"

namespace online_quiz {

// "SolvaraPC/1.0 (+" base ")", sent with every request to the service.
std::string user_agent(const std::string& base);

// The paper document published under `code`. Besides the HTTP client's
// failures: "服务器返回的不是 JSON（可能被网关拦了）", "链接不存在或已过期"
// (refused), the JSON reader's words for a damaged document, and
// "试卷数据格式不对" (not an object). `cancelled`, when given, is asked while
// the request waits (a job's cancel flag).
Json fetch(const std::string& base, const std::string& code,
           std::chrono::milliseconds limit = std::chrono::seconds(15),
           const std::function<bool()>& cancelled = {});

// Publishes `doc` and returns its public link: the service's `short`, else
// base + "/s/" + the code it gave. A refusal fails with the service's
// message or "上传失败".
std::string share(const std::string& base, const Json& doc, const std::string& author = {},
                  const std::string& code = {}, std::chrono::milliseconds limit = std::chrono::seconds(25),
                  const std::function<bool()>& cancelled = {});

// Whether the service took `key` as the owner key of `code`: the first claim
// sets it, later ones succeed only with the same key. The key never shows in
// an error text.
bool claim_owner(const std::string& base, const std::string& code, const std::string& key,
                 std::chrono::milliseconds limit = std::chrono::seconds(15),
                 const std::function<bool()>& cancelled = {});

}  // namespace online_quiz
