// Desktop composition: always on from Windows 8; Windows 7 could turn it off.

#include <dwmapi.h>

#include "platform.h"

namespace platform {

bool compositing_active() {
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

}  // namespace platform
