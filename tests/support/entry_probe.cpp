// The program's real entry with a window that only records what the entry
// asks of it, one line per call, in $APPDATA/probe.log.

#include <QFile>
#include <QIcon>
#include <QShowEvent>
#include <QWidget>

#include "app/app_entry.h"

class ProbeWindow : public QWidget {
public:
    ProbeWindow() { record("started"); }

    void show_main() { record("show_main"); }
    void open_online(const QString& code) { record("open_online " + code); }
    void add_log(const QString& line) { record("add_log " + line); }
    void open_settings() { record("open_settings"); }
    void check_updates_async(bool silent) { record(silent ? "check_updates silent" : "check_updates"); }
    QIcon app_icon() const { return {}; }
    bool has_tray() const { return false; }

protected:
    void showEvent(QShowEvent*) override { record("shown"); }

private:
    static void record(const QString& line) {
        QFile f(qEnvironmentVariable("APPDATA") + "/probe.log");
        if (f.open(QIODevice::Append)) f.write((line + "\n").toUtf8());
    }
};

int main(int argc, char** argv) { return app::run<ProbeWindow>(argc, argv); }
