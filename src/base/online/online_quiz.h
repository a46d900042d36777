#pragma once
// Client of the online paper service.

#include <QString>

namespace online_quiz {

// The paper code in a link ("https://…/s/AbC12x", "…?code=k3x9a"), a
// "solvara://" link or a bare code, in lower case; empty when there is none.
QString code_from(const QString& text);

}  // namespace online_quiz
