#include <QCoreApplication>

#include "app/app_entry.h"
#include "main_window/main_window.h"

int main(int argc, char** argv) {
    // The web quiz view (loaded later, see pages/papers/quiz_surface.h)
    // needs this before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return app::run<MainWindow>(argc, argv);
}
