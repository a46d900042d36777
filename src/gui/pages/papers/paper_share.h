#pragma once
// Publishing a paper document and claiming its owner key: the blocking
// work (run off the GUI thread) and the record of what was published.

#include <QString>

#include <functional>
#include <string>

#include "json/json.h"

struct ShareOutcome {
    bool ok = false;
    QString error;  // "kind: message" of a failed publishing
    QString link, code, key;
    bool claimed = false;
};

// "PC-" and this computer's name.
QString share_author();

// Publishes `doc` at `base`, reads the code from the link and claims it
// with the owner key that `sync_key` gives (a claim that fails counts as
// not claimed). `cancelled` gives both requests up (the program quits).
ShareOutcome publish_paper(const std::string& base, const Json& doc, const QString& author, const std::string& sync_key,
                           const std::function<bool()>& cancelled = {});

// Adds a claimed paper to the configuration's `papers`; false when the
// configuration could not be saved.
bool remember_paper(const QString& code, const QString& key, const QString& title);

// BASE/s/CODE and BASE/dash.html#CODE.
QString paper_link(const std::string& base, const QString& code);
QString dash_link(const std::string& base, const QString& code);
