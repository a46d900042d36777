#include "app/app_entry.h"
#include "main_window/main_window.h"

int main(int argc, char** argv) { return app::run<MainWindow>(argc, argv); }
