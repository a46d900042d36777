/*
 * Shows the quiz page with a paper injected into it and turns the page's save requests into calls
 * to the host. The host reaches it through kModule: make_view starts the engine settings and
 * builds the view, and load_into hands over a paper and loads the page. After a successful load
 * the button script is run; a click changes the URL fragment, urlChanged picks out the number, and
 * save_asked carries it to the host's callback.
 */
#include "web_view/web_view.h"

#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <functional>
#include <utility>

#include "pages/papers/web_view_module.h"

namespace web_view {

QuizView::QuizView(QWidget* parent) : QWebEngineView(parent) {
    setObjectName(QStringLiteral("quizView"));
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Each load brings a new document without the button, so the script is run after every
    // successful one. Its own flag on window stops a second run in the same page.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) install_save_button(this);
    });
    connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        // Ordinary page loads arrive here too and carry no index. So does the change made by
        // replaceState below, which is why clearing the fragment does not loop.
        const auto index = save_index(url);
        if (!index) return;
        // Without the fragment a second ask for the same question changes
        // the URL again, so it is heard too.
        page()->runJavaScript(
            QStringLiteral("history.replaceState(history.state, '', location.href.replace(/#.*$/, ''));"));
        emit save_asked(*index);
    });
}

void load_paper(QuizView* view, const QString& doc_json, const QString& page_file) {
    QWebEngineScript script;
    script.setName(QStringLiteral("sv_data"));
    // The text is pasted in as JavaScript source, so doc_json must be one complete JSON value; an
    // empty string would leave a syntax error and no data.
    script.setSourceCode(QStringLiteral("window.__SVDATA__ = ") + doc_json + QStringLiteral(";"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts run in the main world; a variable set in another world would be
    // invisible to them.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);

    QWebEngineScriptCollection& scripts = view->page()->scripts();
    // The collection would otherwise keep both scripts and run the old paper's as well. The swap
    // must come before load(), since the script takes effect when the next document is created.
    if (view->data_script_) scripts.remove(*view->data_script_);
    scripts.insert(script);
    view->data_script_ = script;
    view->load(QUrl::fromLocalFile(page_file));
}

// The page may redraw its card at any time, so add() runs again on DOM changes and every 1200 ms,
// and does nothing while the card already has a button. The number is the page's window.i, or 0
// when that is not a finite number: with i at 4 the click sets "#svsave:4".
QString save_button_script() {
    return QStringLiteral(R"JS((function () {
  if (window.__SVPC__) return 'pc-native';
  if (window.__svSaveHooked) return 'already';
  window.__svSaveHooked = true;
  function add() {
    var q = document.getElementById('q');
    var card = q && q.querySelector('.card');
    if (!card || card.querySelector('.svsavebtn')) return;
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'qbtn svsavebtn';
    b.textContent = '＋ 加入题库';
    b.style.marginLeft = '0.5rem';
    b.addEventListener('click', function (e) {
      e.preventDefault();
      var n = (typeof window.i === 'number' && isFinite(window.i)) ? window.i : 0;
      b.textContent = '已加入 ✓';
      b.disabled = true;
      b.style.opacity = '0.55';
      location.hash = 'svsave:' + n;
    });
    card.appendChild(b);
  }
  var watched = false;
  function watch() {
    if (watched || !window.MutationObserver || !document.body) return;
    watched = true;
    new MutationObserver(add).observe(document.body, { childList: true, subtree: true });
  }
  if (document.readyState !== 'loading') { add(); watch(); }
  document.addEventListener('DOMContentLoaded', function () { add(); watch(); });
  setInterval(add, 1200);
  return 'ok';
})();)JS");
}

void install_save_button(QuizView* view) { view->page()->runJavaScript(save_button_script()); }

std::optional<int> save_index(const QUrl& url) {
    // At most nine digits are captured, so the largest result, 999999999, fits an int.
    static const QRegularExpression re(QStringLiteral("#svsave:([0-9]{1,9})"));
    const auto m = re.match(url.toString());
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

void start_engine(bool dark) {
    // The static runs its initialiser on the first call only; a later call with another `dark`
    // changes nothing.
    static const bool started = [dark] {
        if (dark) {
            // Flags already in the environment are kept: "--a" becomes "--a --force-dark-mode". A
            // light theme adds no switch.
            QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.append(flags.isEmpty() ? "" : " ").append("--force-dark-mode"));
        }
        return true;
    }();
    (void)started;
}

}  // namespace web_view

namespace {

QWidget* make_view(QWidget* parent, bool dark, std::function<void(int)> save_asked) {
    // Must come before the view is built, because the engine reads the variable when it starts.
    web_view::start_engine(dark);
    auto* view = new web_view::QuizView(parent);
    // The view is the context object, so the connection and the stored callback go when the view
    // does.
    QObject::connect(view, &web_view::QuizView::save_asked, view, [save = std::move(save_asked)](int index) {
        if (save) save(index);
    });
    return view;
}

// `view` must be one that make_view returned; the cast does not check it.
void load_into(QWidget* view, const QString& doc_json, const QString& page_file) {
    web_view::load_paper(static_cast<web_view::QuizView*>(view), doc_json, page_file);
}

const WebViewModule kModule{make_view, load_into};

}  // namespace

// C linkage gives the function an unmangled name to look up. The table is static, so the caller
// must not free it.
extern "C" const WebViewModule* solvara_web_view_module() { return &kModule; }
