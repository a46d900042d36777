#pragma once
// Scripts run in a Qt WebEngine page from a test, waited for with the
// event loop running. Header only: the tests that include it link WebEngine.

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <optional>

#include "test_env.h"

namespace test_support {

// The value of a script run in `page`; null when it never answered.
inline QVariant run_js(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    page->runJavaScript(script, [&result](const QVariant& v) { result = v; });
    eventually([&] { return result.has_value(); }, 10000);
    return result.value_or(QVariant());
}

// Polls a script until it answers true.
inline bool page_says(QWebEnginePage* page, const QString& script, int timeout_ms = 20000) {
    return eventually([&] { return run_js(page, script).toBool(); }, timeout_ms);
}

}  // namespace test_support
