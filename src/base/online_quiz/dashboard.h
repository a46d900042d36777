#pragma once
// A published paper's dashboard as the service sums it up, the list of
// papers published from this PC, and the time texts of both.

#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "net/error.h"

namespace online_quiz {

// GET /api/dash for `code` with its owner key. Throws net::Error; a refused
// key is an HTTPError with status 403.
Json dashboard(const std::string& base, const std::string& code, const std::string& key,
               std::chrono::milliseconds limit = std::chrono::seconds(20),
               const std::function<bool()>& cancelled = {});

// What a failed dashboard request tells the user after "加载失败：".
QString dashboard_failure(const net::Error& error);

struct PublishedPaper {
    QString code, key, title;
    long long t = 0;  // ms since 1970; 0 when unknown
};

// The configuration's `papers`, newest first (a missing time counts as 0);
// entries that are no object are left out.
std::vector<PublishedPaper> published_papers(const Json& cfg);

// A point in time in ms since 1970 as local "MM-dd HH:mm"; 0, null or
// anything not a number gives "-".
QString time_text(const Json& ms);

// Whole seconds: "-" for 0 or less, "%d 秒" under a minute, else "%d 分 %d 秒".
QString duration_text(const Json& seconds);

}  // namespace online_quiz
