#pragma once
// A drop-down, number box or slider that the mouse wheel merely passes over
// while the user scrolls a page must not change: one notch over 服务商 used
// to switch the provider and overwrite the endpoint. These controls take
// the wheel only once they have focus (a click or Tab); otherwise the wheel
// scrolls whatever holds them.

class QApplication;

namespace widgets {

// Installs the guard for every such control of the application, once.
void guard_wheel(QApplication* app);

}  // namespace widgets
