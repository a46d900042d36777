// The quiz page with its paper inlined, the web folder and the download
// area: types, escaping, and nothing served from outside their folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "server_process.h"

namespace server_test {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// What an HTML parser makes of the page's inline scripts: each runs from
// its start tag to the first "</script" (any case), whatever quotes or
// strings come between.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string low = lower(html);
    for (std::size_t at = low.find("<script>"); at != std::string::npos; at = low.find("<script>", at)) {
        const std::size_t start = at + 8;
        const std::size_t end = low.find("</script", start);
        if (end == std::string::npos) break;
        out.push_back(html.substr(start, end - start));
        at = end;
    }
    return out;
}

using Pages = ServiceTest;

TEST_P(Pages, QuizPageCarriesThePaperInertly) {
    const std::string hostile = "</script><img src=x onerror=alert(1)><!-- \u2028 \u2029 & <b>";
    const Json doc = {{"title", "试卷 " + hostile},
                      {"questions", Json::array({{{"stem", "$x<y$ " + hostile}, {"analysis", "[a](javascript:alert(1))"}}})}};
    const std::string code = publish(doc);

    const Answer page = get("/s/" + code);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    // Inserted right before the first </head>, whatever its case.
    const std::size_t script_at = page.text.find("<script>window.__SVDATA__ = ");
    ASSERT_NE(script_at, std::string::npos);
    EXPECT_EQ(page.text.substr(page.text.find("</script>", script_at) + 9, 7), "</HEAD>");
    EXPECT_EQ(page.text.find("<title>卷</title>"), page.text.rfind("<title>"));

    // The one inline script ends where the service ended it and holds
    // exactly the document, with nothing an HTML or old JS parser would
    // take for markup or a line end.
    const auto scripts = inline_scripts(page.text);
    ASSERT_EQ(scripts.size(), 1u);
    const std::string& script = scripts[0];
    const std::string prefix = "window.__SVDATA__ = ";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_EQ(script.back(), ';');
    for (const std::string bad : {"<", ">", "&", "\u2028", "\u2029"}) EXPECT_EQ(script.find(bad), std::string::npos) << bad;
    const auto parsed = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, doc);
    EXPECT_NE(script.find("试卷"), std::string::npos);  // non-ASCII as itself

    const Answer missing = get("/s/nosuchpaper");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.content_type, "text/html; charset=utf-8");
    EXPECT_NE(missing.text.find("找不到这份试卷"), std::string::npos);
}

TEST_P(Pages, WebFolderIsServedWithTypesAndNothingOutsideIt) {
    write_file(web_dir() + "/dash.html", "<!doctype html><p>dash</p>");
    write_file(web_dir() + "/katex/katex.min.css", ".katex{}");
    write_file(web_dir() + "/katex/fonts/KaTeX_Main-Regular.woff2", std::string("wOF2\0\1", 6));
    write_file(web_dir() + "/q.js", "var x = 1;");
    write_file(root() + "/secret.txt", "top secret");
    fs::create_symlink(root() + "/secret.txt", web_dir() + "/link.txt");

    const struct {
        std::string path;
        std::string type;
        std::string body;
    } files[] = {
        {"/dash.html", "text/html; charset=utf-8", "<!doctype html><p>dash</p>"},
        {"/katex/katex.min.css", "text/css; charset=utf-8", ".katex{}"},
        {"/katex/fonts/KaTeX_Main-Regular.woff2", "font/woff2", std::string("wOF2\0\1", 6)},
        {"/q.js", "text/javascript; charset=utf-8", "var x = 1;"},
        // The quiz page names its files relative to /s/.
        {"/s/katex/katex.min.css", "text/css; charset=utf-8", ".katex{}"},
    };
    for (const auto& f : files) {
        const Answer a = get(f.path);
        EXPECT_EQ(a.status, 200) << f.path;
        EXPECT_EQ(a.content_type, f.type) << f.path;
        EXPECT_EQ(a.text, f.body) << f.path;
    }
    for (const std::string path : {"/../secret.txt", "/katex/../../secret.txt", "/%2e%2e/secret.txt",
                                   "/katex/%2E%2E%2F%2E%2E%2Fsecret.txt", "/link.txt", "/s/../../secret.txt",
                                   "/nothing.html"}) {
        const std::string reply = raw_exchange(process().port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.find("top secret"), std::string::npos) << path;
        EXPECT_TRUE(reply.rfind("HTTP/1.1 404", 0) == 0 || reply.rfind("HTTP/1.1 400", 0) == 0) << path << "\n" << reply;
    }
}

TEST_P(Pages, DownloadsServeTheVersionRecordAndSignedInstaller) {
    const std::string downloads = root() + "/downloads";
    write_file(downloads + "/version.json", R"({"version": "1.8.0", "url": "", "notes": "修复若干问题"})");
    write_file(downloads + "/Solvara-PC-latest.exe", std::string(300000, 'M'));
    write_file(downloads + "/Solvara-PC-latest.exe.sig", "SIGNATURE");
    write_file(root() + "/private.txt", "top secret");

    // Without a public origin the record keeps an empty url, and the client
    // builds the installer link from its own base URL.
    restart({"--downloads", downloads});
    const Answer plain = get("/download/version.json");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, (Json{{"version", "1.8.0"}, {"url", ""}, {"notes", "修复若干问题"}, {"size", 300000}}));

    const Answer installer = get("/download/Solvara-PC-latest.exe");
    EXPECT_EQ(installer.status, 200);
    EXPECT_EQ(installer.text.size(), 300000u);
    EXPECT_EQ(installer.content_type, "application/octet-stream");
    EXPECT_EQ(get("/download/Solvara-PC-latest.exe.sig").text, "SIGNATURE");
    for (const std::string path : {"/download/../private.txt", "/download/%2e%2e/private.txt", "/download/missing.exe"}) {
        const std::string reply = raw_exchange(process().port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.find("top secret"), std::string::npos) << path;
        EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << path << "\n" << reply;
    }

    restart({"--downloads", downloads, "--public-url", "https://quiz.example.com"});
    EXPECT_EQ(get("/download/version.json").body["url"], "https://quiz.example.com/download/Solvara-PC-latest.exe");
    // With the Linux installer beside it, that one is offered, with its size.
    write_file(downloads + "/Solvara-PC-latest.run", std::string(1234, 'R'));
    const Answer linux_first = get("/download/version.json");
    EXPECT_EQ(linux_first.body["url"], "https://quiz.example.com/download/Solvara-PC-latest.run");
    EXPECT_EQ(linux_first.body["size"], 1234);
    // No installer at all: no link is made up.
    fs::remove(downloads + "/Solvara-PC-latest.run");
    fs::remove(downloads + "/Solvara-PC-latest.exe");
    EXPECT_FALSE(get("/download/version.json").body.contains("size"));
    EXPECT_EQ(get("/download/version.json").body["url"], "");

    restart();
    EXPECT_EQ(get("/download/version.json").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Storage, Pages, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
