/*
 * Parses the command line into an Options value. One pass over the arguments accepts "--name
 * value" and "--name=value" and checks what can be judged from a single value. Rules that join
 * several options run after the pass, so they hold in whatever order the options were given. Each
 * early stop returns nullopt with the text to show in `message`, and `help` tells a request for
 * help from a mistake. When an option is repeated, the last value wins.
 */
#include "options.h"

#include <cstdlib>

#include "storage/pg_conninfo.h"

namespace server {

// Shown for --help and added to the messages about a missing value or an unknown option. The
// defaults are written out by hand here (8787, 16, 256), so a change in Options needs one here
// too.
std::string usage() {
    return "用法：solvara-server [选项]\n"
           "  --port N           监听端口（默认 8787；0 表示任选一个空闲端口，并在标准输出打印它）\n"
           "  --host ADDR        监听地址（默认 127.0.0.1；对外服务请放在反向代理之后）\n"
           "  --data DIR         数据目录（默认 $XDG_DATA_HOME/solvara-server）\n"
           "  --storage NAME     存储后端：sqlite（默认，数据目录下的 solvara.db）或 postgresql\n"
           "  --db URL           PostgreSQL 数据库，如 postgresql://solvara@db.example.com/solvara\n"
           "                     （密码放在环境变量 PGPASSWORD 或口令文件 ~/.pgpass 中，不写进 URL）\n"
           "  --db-connections N 每个进程的数据库连接数上限（默认 16）\n"
           "  --migrate-from FILE 把 SQLite 数据文件 FILE 复制到 --db 指定的空数据库后退出\n"
           "  --downloads DIR    下载区目录（version.json、安装包及其 .sig 签名）\n"
           "  --public-url URL   对外地址，如 https://quiz.example.com（用于 short 链接与安装包链接）\n"
           "  --web DIR          网页目录（默认程序自带的 web 目录）\n"
           "  --workers N        工作线程数（默认 256，每个保持连接的客户端占一个）\n"
           "  --quiet            不记录请求日志\n"
           "  --help             显示本说明\n";
}

namespace {

// The whole text must be the number: for "80x" strtol stops at the "x" and the call fails. A value
// too big for a long is clamped to its limit and falls outside the ranges used here. `out` changes
// only on success.
bool to_int(const std::string& text, int min, int max, int& out) {
    // strtol would read an empty text as 0 with nothing left over, and "--port=" would then mean
    // port 0.
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& message, bool& help) {
    Options o;
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Stops at once, so arguments after it are not looked at, while a mistake before it is
        // reported instead.
        if (a == "--help" || a == "-h") {
            help = true;
            message = usage();
            return std::nullopt;
        }
        // Must be handled before the value is fetched, since this flag has none and would swallow
        // the next argument.
        if (a == "--quiet") {
            o.log_requests = false;
            continue;
        }
        std::string name = a, value;
        // Only the first "=" splits, so "--db=host=db1 dbname=quiz" keeps "host=db1 dbname=quiz"
        // as its value.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // Moving `i` on keeps the loop from reading the value as an option of its own.
            value = args[++i];
        } else {
            message = "选项 " + a + " 缺少取值\n" + usage();
            return std::nullopt;
        }
        if (name == "--port") {
            if (!to_int(value, 0, 65535, o.port)) {
                message = "端口须为 0–65535 的整数：" + value;
                return std::nullopt;
            }
        } else if (name == "--workers") {
            if (!to_int(value, 4, 10000, o.workers)) {
                message = "工作线程数须为 4–10000 的整数：" + value;
                return std::nullopt;
            }
        } else if (name == "--db-connections") {
            if (!to_int(value, 1, 1000, o.db_connections)) {
                message = "数据库连接数须为 1–1000 的整数：" + value;
                return std::nullopt;
            }
        } else if (name == "--db") {
            if (!pg_conninfo::is_postgres(value)) {
                message = "--db 须为 postgresql:// 开头的地址或 key=value 形式的连接串";
                return std::nullopt;
            }
            // Other users of the machine can often see a process's arguments, for instance with
            // ps.
            if (pg_conninfo::has_password(value)) {
                message = "请不要把数据库密码写在命令行里（" + pg_conninfo::masked(value) +
                          "）：改用环境变量 PGPASSWORD 或口令文件 ~/.pgpass";
                return std::nullopt;
            }
            o.db = value;
        } else if (name == "--migrate-from") {
            o.migrate_from = value;
        } else if (name == "--host") {
            o.host = value;
        } else if (name == "--data") {
            o.data_dir = value;
        } else if (name == "--storage") {
            o.storage = value;
        } else if (name == "--downloads") {
            o.downloads_dir = value;
        } else if (name == "--web") {
            o.web_dir = value;
        } else if (name == "--public-url") {
            while (!value.empty() && value.back() == '/') value.pop_back();
            if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
                message = "--public-url 须以 http:// 或 https:// 开头：" + value;
                return std::nullopt;
            }
            o.public_url = value;
        } else {
            message = "不认识的选项：" + a + "\n" + usage();
            return std::nullopt;
        }
    }
    // Naming a database is enough to choose PostgreSQL. An explicit "--storage sqlite" looks the
    // same as the default here and is switched too. This has to come before the checks below,
    // which judge the final choice.
    if (!o.db.empty() && o.storage == "sqlite") o.storage = "postgresql";
    if (o.storage != "sqlite" && o.storage != "postgresql") {
        message = "不支持的存储后端：" + o.storage + "（可用：sqlite、postgresql）";
        return std::nullopt;
    }
    if (o.storage == "postgresql" && o.db.empty()) {
        message = "使用 postgresql 存储须用 --db 指定数据库";
        return std::nullopt;
    }
    if (!o.migrate_from.empty() && o.db.empty()) {
        message = "--migrate-from 须同时用 --db 指定目标 PostgreSQL 数据库";
        return std::nullopt;
    }
    return o;
}

}  // namespace server
