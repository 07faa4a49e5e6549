// Build tool: makes a fresh SQLite database from SQL text files.
// Usage: vantrel_mkdb [--wal] <output> <file.sql>...
// The database is built beside the output and renamed into place only when every statement ran,
// so a failed build never leaves a half-made template.

#include <sqlite3.h>

#include "StoredFormat.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {
struct Closer {
    // Uses sqlite3_close, which fails and leaves the handle open if any statement is still
    // unfinalized; this tool prepares none.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Runs every statement in sql. On failure it prints where with SQLite's message (or "error" when
// there is none), frees the message and returns false.
bool run(sqlite3* db, const std::string& sql, const std::string& where) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::cerr << where << ": " << (err ? err : "error") << "\n";
        sqlite3_free(err);
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool wal = false;
    // --wal is recognised only as the first argument.
    if (!args.empty() && args.front() == "--wal") {
        wal = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::cerr << "usage: vantrel_mkdb [--wal] <output> <file.sql>...\n";
        return 2;
    }
    const std::string output = args[0];
    const std::string temp = output + ".tmp";
    // A temp file left by an earlier build is removed so that sqlite3_open starts an empty
    // database.
    std::remove(temp.c_str());

    bool ok = true;
    {
        sqlite3* raw = nullptr;
        if (sqlite3_open(temp.c_str(), &raw) != SQLITE_OK) {
            // A failed open can still hand back a handle, which is read for its message and then
            // closed.
            std::cerr << temp << ": " << sqlite3_errmsg(raw) << "\n";
            sqlite3_close(raw);
            return 1;
        }
        std::unique_ptr<sqlite3, Closer> db(raw);
        // Every file runs inside one transaction, and the loop stops at the first file that fails
        // or can't be read.
        ok = run(db.get(), "PRAGMA foreign_keys = ON; BEGIN;", temp);
        for (size_t i = 1; ok && i < args.size(); ++i) {
            std::ifstream in(args[i], std::ios::binary);
            if (!in) {
                std::cerr << args[i] << ": cannot read\n";
                ok = false;
                break;
            }
            std::stringstream text;
            text << in.rdbuf();
            ok = run(db.get(), text.str(), args[i]);
        }
        ok = ok && run(db.get(), "PRAGMA user_version = " + std::to_string(kStoredFormatVersion) + ";", temp);
        ok = ok && run(db.get(), "COMMIT;", temp);
        // The journal mode and VACUUM come after COMMIT because neither can run inside an open
        // transaction.
        ok = ok && run(db.get(), wal ? "PRAGMA journal_mode = WAL;" : "PRAGMA journal_mode = DELETE;", temp);
        ok = ok && run(db.get(), "VACUUM;", temp);
    }
    // The closing brace above has already closed the connection, so the temp file can be removed
    // or renamed.
    if (!ok) {
        std::remove(temp.c_str());
        return 1;
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot write\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
