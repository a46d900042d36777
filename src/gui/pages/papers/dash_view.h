#pragma once
// What the dashboard dialog and panel show of one dashboard answer. Every
// text of the answer comes from anonymous quiz takers or the publisher and
// is escaped before it reaches rich text.

#include <QString>

#include "json/json.h"
#include "theme/theme.h"

enum class DashLook {
    Dialog,  // cards, the devices, the recent attempts and the note, in the theme's text colour
    Panel,   // cards and the devices only, in the page's own colour
};

// The status line of an answer with `ok`: "《title》 共 n 题 · 浏览 … · 作答 … 人 / … 次".
QString dash_headline(const Json& answer);

// The status line of an answer without `ok`.
QString dash_refusal(const Json& answer);

QString dash_html(const Json& answer, const theme::Palette& colours, DashLook look);

// How many recent attempts the dialog lists.
inline constexpr int kRecentShown = 30;
