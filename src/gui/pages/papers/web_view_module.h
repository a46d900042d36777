#pragma once
// The web quiz view lives in a module of its own (libsolvara_web_view.so)
// with Qt WebEngine behind it, loaded when the paper page is first shown: a
// program that never shows a web paper starts without Chromium's libraries.
// The module uses Qt alone; nothing of the program crosses into it.

#include <QString>

#include <functional>

class QWidget;

struct WebViewModule {
    // A quiz view in `parent`. `dark` (the program's theme) is taken by the
    // first view only, which starts the engine. `save_asked` gets N of every
    // "svsave:N" the page writes into its location's fragment.
    QWidget* (*make_view)(QWidget* parent, bool dark, std::function<void(int)> save_asked);
    // Hands `doc_json` to the page as window.__SVDATA__ at document creation
    // (one such script at a time) and loads the page file `page_file`.
    void (*load_paper)(QWidget* view, const QString& doc_json, const QString& page_file);
};

// The module's file name, as the build places it beside the program.
inline constexpr const char* kWebViewModuleFile = "libsolvara_web_view.so";

// The module's one entry point.
extern "C" const WebViewModule* solvara_web_view_module();
