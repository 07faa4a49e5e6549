#pragma once
// Reads and writes keys of an INI settings file with the behaviour of the classic profile functions:
// section and key names match without regard to case, the first of duplicate sections or keys wins,
// values come back cut at 254 characters, a write creates the file and the section when missing and
// replaces an existing key in place, and every other line of the file is kept byte for byte.
// No file stays open between calls; nothing here throws.

#include <QString>

#include "KvUtility.h"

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

private:
    QString file_;
    QString sezione_;
};
