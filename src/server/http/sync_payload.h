#pragma once
// Sync requests and answers as JSON, and the clock rules of a push.

#include <cstdint>

#include "json/json.h"
#include "storage/storage.h"

namespace sync_payload {

// Clocks closer than this to the service's count as agreeing: the time a
// request travels is no skew, and shifting by it would make every echo of
// an item look newer.
inline constexpr std::int64_t kClockTolerance = 2000;

// The items and device of a push body, their `t` shifted by the device's
// measured skew when the body carries `device.now`. An item whose `t` (after
// the shift) lies in the future may be added but never replaces a copy.
// Entries that are not objects or have no key are left out.
server::SyncPush read_push(const Json& body, std::int64_t now);

// {ok, q, h, p, dev, message} of a pull or push answer.
Json answer(server::SyncState state);

}  // namespace sync_payload
