#include "app/app_entry.h"
#include "main/main_window.h"

int main(int argc, char** argv) { return app_entry::run<MainWindow>(argc, argv); }
