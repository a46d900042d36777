/*
 * Enters one font substitution into Qt's table, from a static initialiser that runs a single time.
 */
#include "theme/font_stand_ins.h"

#include <QFont>
#include <QString>

namespace theme {

void map_windows_fonts() {
    static const bool mapped = [] {
        QFont::insertSubstitution(QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"));
        return true;
    }();
    (void)mapped;
}

}  // namespace theme
