#pragma once
// How the devices of a sync code read on the settings page: their order,
// names, details and the entries of the device dialog. Device records come
// from the service ({id, name, os, ts}); any of them may be missing.

#include <QString>

#include <string>
#include <vector>

#include "json/json.h"

namespace device_texts {

// Newest `ts` first; a device without `ts` counts as 0, so it comes last.
// Equal times keep the service's order.
Json newest_first(const Json& devices);

// Its name, else its id, else "未命名设备".
QString title(const Json& device);

// The four lines of the details beside the list.
QString details(const Json& device, bool mine);

// The device dialog's entry: "name  ·  os  ·  最近同步 MM-dd HH:mm".
QString dialog_entry(const Json& device);

bool is_mine(const Json& device, const std::vector<std::string>& mine);

}  // namespace device_texts
