/*
 * Serialises the input, pipes it through a blocking python3 child and parses the reply; a failure
 * at any step returns false with an error text and leaves the caller's output untouched.
 */
#include "python_oracle.h"

#include <QProcess>
#include <QStringList>

namespace oracle {

Result run_python(const std::string& script, const QByteArray& input) {
    Result r;
    QProcess p;
    // UTF-8 mode keeps non-ASCII text intact on the pipes whatever the locale.
    p.start("python3", {"-X", "utf8", "-c", QString::fromStdString(script)});
    if (!p.waitForStarted(10000)) {
        r.error = "python3 did not start: " + p.errorString();
        return r;
    }
    p.write(input);
    // json.load(sys.stdin) reads to end of file, so without this the script would hang until the
    // two-minute limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.error = "python3 did not finish";
        return r;
    }
    r.out = p.readAllStandardOutput();
    // An uncaught Python exception is still a NormalExit, with code 1, so the status alone would
    // miss it.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r.error = "python3 failed: " + QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    r.ok = true;
    return r;
}

bool run_json(const std::string& script, const Json& input, Json& output, QString& error) {
    const std::string text = input.dump();
    const Result r = run_python(script, QByteArray(text.data(), static_cast<int>(text.size())));
    if (!r.ok) {
        error = r.error;
        return false;
    }
    auto parsed = json::parse(std::string_view(r.out.constData(), static_cast<std::size_t>(r.out.size())));
    if (!parsed) {
        error = "python3 output is not JSON: " + QString::fromUtf8(r.out.left(400));
        return false;
    }
    output = std::move(*parsed);
    return true;
}

}  // namespace oracle
