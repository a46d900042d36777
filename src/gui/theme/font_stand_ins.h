#pragma once
// The Windows font the program's rich text names ("Microsoft YaHei UI",
// md_render's fragments and the paper pages) stands for the CJK font the
// theme uses here, so such text is set in it rather than in whatever
// fontconfig picks for an unknown name.

namespace theme {

// Once per process; later calls do nothing.
void map_windows_fonts();

}  // namespace theme
