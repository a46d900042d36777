/*
 * Tells PostgreSQL connection strings from other text and blanks the passwords in them with
 * regular expressions. Password detection is masking followed by a comparison, so a new pattern
 * added to the masking extends both.
 */
#include "storage/pg_conninfo.h"

#include <cctype>
#include <regex>

namespace pg_conninfo {

namespace {

bool is_uri(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// user:password@ in a URI's authority, and password= among its query
// parameters or the key=value words (quoted values included).
const std::regex& uri_password() {
    static const std::regex re(R"(^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@)");
    return re;
}

const std::regex& uri_query_password() {
    static const std::regex re(R"(([?&]password=)[^&]*)", std::regex::icase);
    return re;
}

const std::regex& word_password() {
    static const std::regex re(R"((^|\s)(password\s*=\s*)('(?:[^'\\]|\\.)*'|\S*))");
    return re;
}

}  // namespace

bool is_postgres(const std::string& text) { return is_uri(text) || text.find('=') != std::string::npos; }

bool has_password(const std::string& text) { return masked(text) != text; }

std::string masked(const std::string& text) {
    if (is_uri(text)) {
        std::string out = std::regex_replace(text, uri_password(), "$1:***@");
        return std::regex_replace(out, uri_query_password(), "$1***");
    }
    // A quoted value is taken whole: `password='a b' user=x` becomes `password=*** user=x`.
    return std::regex_replace(text, word_password(), "$1$2***");
}

}  // namespace pg_conninfo
