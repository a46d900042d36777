#pragma once
// Python 3 as the oracle: one python3 process per test, reading JSON on
// stdin and writing its answers on stdout.

#include <QByteArray>
#include <QString>

#include <string>

#include "json/json.h"

namespace oracle {

struct Result {
    bool ok = false;
    QByteArray out;  // stdout
    QString error;   // why it failed, with python's stderr
};

// Runs `python3 -c script` with `input` on stdin.
Result run_python(const std::string& script, const QByteArray& input);

// Sends `input` as JSON text, parses stdout as JSON.
bool run_json(const std::string& script, const Json& input, Json& output, QString& error);

}  // namespace oracle
