#pragma once
// Readable failure output for the Qt types the engine tests compare.

#include <QDateTime>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzt")).toStdString();
}
