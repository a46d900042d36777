#pragma once
// Realistic sample data for the screenshots: a bank of Chinese questions of
// several subjects and types, a history with repeats, and a sync code with
// the devices of one user.

#include "json/json.h"

namespace shot_data {

void fill_bank(int count);
void fill_history();
// A sync code and key, the last sync's devices and two of them marked.
void set_sync(Json& cfg);

}  // namespace shot_data
