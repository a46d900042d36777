// The paper page on a real display, for a look at it:
//   online_page_shot web|text [light|dark] [pick|grade|empty]
// Starts the companion service, publishes a paper with formulas, opens it
// on the page inside a window styled like the main window; "pick" picks a
// wrong option of the first question (text), "grade" shows a graded blank,
// "empty" opens nothing. Prints "shown" once the paper is up; runs until
// ended.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/qt_texts.h"
#include "config_store/configuration.h"
#include "online_quiz/paper_service.h"
#include "pages/papers/online_page.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "theme/theme.h"

namespace {

const char* const kPaper = R"({"title": "函数与导数 · 单元测验", "total": 10.0, "used": "0 分 0 秒", "logo": "",
  "author": "", "exam": {"enabled": false}, "questions": [
  {"type": "choice", "typeName": "选择题", "stem": "设 $f(x)=\\frac{1}{2}x^2+\\sin x$，则 $f'(0)$ 等于？", "score": 3.0,
   "options": [{"label": "A", "text": "0"}, {"label": "B", "text": "1"}, {"label": "C", "text": "2"}, {"label": "D", "text": "不存在"}],
   "answer": "B", "answerMd": "B", "analysis": "$f'(x)=x+\\cos x$，代入 $x=0$ 得 $f'(0)=1$。", "img": "", "imgW": 0, "imgH": 0},
  {"type": "judge", "typeName": "判断题", "stem": "$e^{i\\pi}+1=0$ 成立。", "score": 2.0, "options": [],
   "answer": "对", "answerMd": "", "analysis": "欧拉公式。", "img": "", "imgW": 0, "imgH": 0},
  {"type": "blank", "typeName": "填空题", "stem": "$\\int_0^1 x\\,dx$ = ____", "score": 2.0, "options": [],
   "answer": "1/2", "answerMd": "", "analysis": "$\\int_0^1 x\\,dx=\\left.\\frac{x^2}{2}\\right|_0^1=\\frac{1}{2}$", "img": "", "imgW": 0, "imgH": 0},
  {"type": "short", "typeName": "简答题", "stem": "求 $\\lim_{x\\to0}\\frac{\\sin x}{x}$ 并说明理由。", "score": 3.0,
   "options": [], "answer": "1", "answerMd": "**1**", "analysis": "重要极限。", "img": "", "imgW": 0, "imgH": 0}]})";

int quit_pipe[2] = {-1, -1};

// Ended with SIGTERM (by the screenshot tools), the program still stops
// the service it started.
void quit_on_term(QApplication& app) {
    if (::pipe(quit_pipe) != 0) return;
    std::signal(SIGTERM, [](int) {
        const char byte = 1;
        (void)!::write(quit_pipe[1], &byte, 1);
    });
    auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const QString variant = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("text");
    const bool dark = argc > 2 && QString::fromUtf8(argv[2]) == "dark";
    const QString action = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A look under Xvfb, as root: WebEngine without its sandbox and GPU.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    install_chinese_qt_texts(app);
    quit_on_term(app);
    question_bank::init_db();

    QTemporaryDir data;
    server_test::ServerProcess service({"--port", "0", "--data", data.path().toStdString()},
                                       data.filePath("server.log").toStdString());
    if (!service.started()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    const std::string base = service.base();
    config_store::update([&](Json& c) { c["service_base"] = base; });

    const theme::Theme& t = dark ? theme::DARK : theme::LIGHT;
    QWidget window;
    window.setObjectName(QStringLiteral("mainWin"));
    window.setStyleSheet(theme::build_qss(t));
    window.setWindowTitle(QStringLiteral("在线试卷"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* page = new OnlinePage(theme::theme_colors(t),
                                variant == "web" ? OnlinePage::Variant::automatic : OnlinePage::Variant::text, &window);
    layout->addWidget(page);
    window.resize(1100, 720);
    window.move(30, 30);
    window.show();
    if (action != "empty") page->load_code(QString::fromStdString(online_quiz::share(base, Json::parse(kPaper))));

    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (action != "empty" && (!page->open_button()->isEnabled() || page->questions().empty())) return;
        poll->stop();
        if (!page->uses_web() && action == "pick") page->follow_link(QUrl(QStringLiteral("pick:C")));
        if (!page->uses_web() && action == "grade") {
            page->question_list()->setCurrentRow(2);
            page->answer_field()->setText(QStringLiteral("0.5"));
            page->grade();
            page->save_current();
        }
        QTimer::singleShot(page->uses_web() ? 2500 : 300, [] { say("shown"); });
    });
    poll->start(50);
    return app.exec();
}
