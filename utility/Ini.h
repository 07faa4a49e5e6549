#pragma once
// Reads and writes keys of an INI settings file with the behaviour of the classic profile functions:
// section and key names match without regard to case, the first of duplicate sections or keys wins,
// values come back cut at 254 characters, a write creates the file and the section when missing and
// replaces an existing key in place, and every other line of the file is kept byte for byte.
// Values come back as written, quotes included. Files are UTF-8, with or without a byte-order mark
// (kept on save); a file that is not valid UTF-8 is read and written in the Windows code page 1252.
// No file stays open between calls; nothing here throws.

#include <QString>
#include <memory>

#include "KvUtility.h"

class IniDocument;

class KVUTIL_EXPORT Ini {
public:
    static constexpr int MaxValueLength = 254;

    QString File() const { return file_; }
    void setFile(const QString& path) { file_ = path; }
    QString Sezione() const { return sezione_; }
    void setSezione(const QString& section) { sezione_ = section; }

    // Non-zero on success, 0 when the file cannot be written.
    qint32 ScriviChiave(const QString& Chiave, const QString& Valore);
    // The stored value, or ValoreDefault when the file, section or key is missing.
    QString LeggiChiave(const QString& Chiave, const QString& ValoreDefault = QString()) const;

    // Values come back whole instead of cut at MaxValueLength (for files of our own whose values
    // may be longer, such as long OPC item IDs in a connection file).
    void setWholeValues(bool on) { wholeValues_ = on; }

private:
    QString file_;
    QString sezione_;
    bool wholeValues_ = false;
};

// Keeps one settings file in memory while it lives: reads and writes of every Ini on that file go to
// the copy, and the file is written once, by commit() or when the batch ends. For code that writes
// many keys at once (a connection file of thousands of items), where a write per key would rewrite
// the whole file each time. A write inside a batch fails (returns 0) only when the file could not be
// read or cannot be written; commit() reports the final write.
class KVUTIL_EXPORT IniBatch {
public:
    explicit IniBatch(const QString& file);
    ~IniBatch();
    IniBatch(const IniBatch&) = delete;
    IniBatch& operator=(const IniBatch&) = delete;

    bool commit();

private:
    friend class Ini;
    struct State;
    static IniDocument* documentFor(const QString& file);
    std::unique_ptr<State> state_;
};
