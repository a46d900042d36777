/*
 * Creates or upgrades the tables in one transaction: take the advisory lock, read the stored
 * version, run the missing steps in order, then record the new version. PostgreSQL rolls back
 * table definitions like data, so a step that fails leaves the old layout and the old version
 * number together.
 */
#include "storage/pg_schema.h"

#include <string>

namespace pg_schema {

namespace {

// Any fixed number shared by every solvara-server ("SOLVARA1" in ASCII).
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(6003091624993550641)";

// Client-chosen texts that take part in a unique key (bank keys, history
// and device ids, visitor ids) are indexed by their md5: a btree entry holds
// at most about 2.7 kB, and these texts have no such bound.
constexpr const char* kSteps[] = {
    // 1: the first layout.
    R"sql(
CREATE TABLE papers (
  code text PRIMARY KEY, doc text NOT NULL, title text NOT NULL DEFAULT '',
  questions bigint NOT NULL DEFAULT 0, total double precision NOT NULL DEFAULT 0, author text NOT NULL DEFAULT '',
  owner text, created bigint NOT NULL, updated bigint NOT NULL);
CREATE TABLE visitors (code text NOT NULL, uid text NOT NULL, views bigint NOT NULL);
CREATE UNIQUE INDEX visitors_key ON visitors (code, md5(uid));
CREATE TABLE attempts (
  id bigserial PRIMARY KEY, code text NOT NULL, uid text NOT NULL, device text NOT NULL,
  score double precision NOT NULL, total double precision NOT NULL, dur double precision NOT NULL,
  t bigint NOT NULL);
CREATE INDEX attempts_by_user ON attempts (code, md5(uid), t);
CREATE INDEX attempts_by_time ON attempts (code, t);
CREATE TABLE exclusions (code text NOT NULL, uid text NOT NULL);
CREATE UNIQUE INDEX exclusions_key ON exclusions (code, md5(uid));
CREATE TABLE sync_codes (code text PRIMARY KEY, key_hash text NOT NULL, created bigint NOT NULL);
CREATE TABLE sync_bank (
  id bigserial PRIMARY KEY, code text NOT NULL, k text NOT NULL, q text NOT NULL, a text NOT NULL,
  s text NOT NULL, ty text NOT NULL, t bigint NOT NULL);
CREATE UNIQUE INDEX sync_bank_key ON sync_bank (code, md5(k));
CREATE INDEX sync_bank_by_time ON sync_bank (code, t);
CREATE TABLE sync_history (
  id bigserial PRIMARY KEY, code text NOT NULL, hid text NOT NULL, q text NOT NULL, a text NOT NULL,
  t bigint NOT NULL);
CREATE UNIQUE INDEX sync_history_key ON sync_history (code, md5(hid));
CREATE INDEX sync_history_by_time ON sync_history (code, t);
CREATE TABLE sync_papers (
  id bigserial PRIMARY KEY, code text NOT NULL, pcode text NOT NULL, title text NOT NULL,
  sealed_key text NOT NULL, t bigint NOT NULL);
CREATE UNIQUE INDEX sync_papers_key ON sync_papers (code, md5(pcode));
CREATE TABLE sync_devices (
  id bigserial PRIMARY KEY, code text NOT NULL, did text NOT NULL, name text NOT NULL, os text NOT NULL,
  ts bigint NOT NULL);
CREATE UNIQUE INDEX sync_devices_key ON sync_devices (code, md5(did));
)sql",
};
// Ties the number of steps to kVersion: a new layout needs both a step appended and the constant
// raised, or the build stops. The loop in migrate relies on it to stay inside the array.
static_assert(sizeof kSteps / sizeof *kSteps == kVersion);

}  // namespace

void migrate(pg::Connection& db) {
    pg::Transaction tx(db);
    // Taken before the first look at the tables, since two processes could otherwise both find
    // them absent and both create them. The lock belongs to the transaction, so commit or rollback
    // releases it.
    db.run(kLock);
    // "already exists, skipping" is the normal case at every start.
    db.run("SET LOCAL client_min_messages = warning");
    db.run("CREATE TABLE IF NOT EXISTS solvara_schema (version integer NOT NULL)");
    const auto found = db.exec("SELECT version FROM solvara_schema");
    int version = 0;
    // An empty version table means a new database; the row is inserted now because the UPDATE
    // further down needs one to change.
    if (found.rows() == 0) db.run("INSERT INTO solvara_schema (version) VALUES (0)");
    else version = static_cast<int>(found.integer(0, 0));
    if (version > kVersion)
        throw pg::Error("数据库的结构版本 " + std::to_string(version) + " 比本程序新（" + std::to_string(kVersion) +
                            "），请升级 solvara-server",
                        "", false);
    // kSteps[v] leads from version v to v + 1: a new database at 0 runs kSteps[0] and arrives at
    // 1, while one already at 1 runs nothing.
    for (int v = version; v < kVersion; ++v) db.run(kSteps[v]);
    db.exec("UPDATE solvara_schema SET version = $1", pg::Params().integer(kVersion));
    tx.commit();
}

}  // namespace pg_schema
