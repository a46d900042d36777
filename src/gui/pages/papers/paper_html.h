#pragma once
// The rich text of the paper page's text variant: a question with its option
// boxes, the answer panel, and the text of an empty page. Everything that
// came with the paper is escaped or goes through the Markdown renderer.

#include <QString>

#include <optional>
#include <vector>

#include "ocr_ai/ai_client.h"
#include "online_quiz/online_question.h"
#include "theme/theme.h"

namespace paper_html {

// A number as printf's %g writes it (2 → "2", 2.5 → "2.5").
QString number(double x);

// The options offered: the question's own, or 对/错 for a judge question
// without any.
std::vector<online_quiz::Option> offered_options(const online_quiz::Question& q);

// Question `index` (from 0); `picked` is the option key the user picked
// ("" for none).
QString question(const online_quiz::Question& q, int index, const QString& picked, bool saved,
                 const theme::Palette& colours);

QString answer(const online_quiz::Question& q, const std::optional<ocr_ai::Grade>& grade,
               const theme::Palette& colours);

QString empty_page();

}  // namespace paper_html
