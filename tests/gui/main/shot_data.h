#pragma once
// Realistic sample data for the screenshots: a bank of Chinese questions of
// several subjects and types, and a history with repeats.

namespace shot_data {

void fill_bank(int count);
void fill_history();

}  // namespace shot_data
