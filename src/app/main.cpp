#include "app/app_entry.h"
#include "main_window/main_window.h"
#ifdef SOLVARA_WEB_VIEW
#include "web_view/web_view.h"
#endif

int main(int argc, char** argv) {
#ifdef SOLVARA_WEB_VIEW
    web_view::install();
#endif
    return app::run<MainWindow>(argc, argv);
}
