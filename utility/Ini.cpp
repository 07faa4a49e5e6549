#include "Ini.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace {

// One line of the file: its bytes without the line end, and the line end as found.
struct Line {
    QByteArray text;
    QByteArray eol;
};

std::vector<Line> splitLines(const QByteArray& data) {
    std::vector<Line> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        Line line{data.mid(start, i - start), {}};
        if (i < n) {
            if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') {
                line.eol = "\r\n";
                i += 2;
            } else {
                line.eol = data.mid(i, 1);
                i += 1;
            }
        }
        lines.push_back(std::move(line));
        start = i;
    }
    return lines;
}

QString decode(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

// The section name of a "[name]" line, trimmed; nothing for other lines.
std::optional<QString> sectionOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0) return std::nullopt;
    return decode(t.mid(1, close - 1)).trimmed();
}

// The key name of a "key=value" line, trimmed; nothing for lines without "=".
std::optional<QString> keyOf(const QByteArray& line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return std::nullopt;
    return decode(line.left(eq)).trimmed();
}

QString valueOf(const QByteArray& line) {
    QByteArray v = line.mid(line.indexOf('=') + 1).trimmed();
    // The profile functions strip one pair of enclosing quotes.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return decode(v);
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

std::optional<QByteArray> readAll(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

}  // namespace

QString Ini::LeggiChiave(const QString& Chiave, const QString& ValoreDefault) const {
    const auto data = readAll(file_);
    if (!data) return ValoreDefault.left(MaxValueLength);
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : splitLines(*data)) {
        if (auto s = sectionOf(line.text)) {
            if (inSection) break;  // the first section of that name wins
            inSection = !sectionSeen && sameName(*s, sezione_);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        if (auto k = keyOf(line.text); k && sameName(*k, Chiave)) return valueOf(line.text).left(MaxValueLength);
    }
    return ValoreDefault.left(MaxValueLength);
}

qint32 Ini::ScriviChiave(const QString& Chiave, const QString& Valore) {
    if (file_.isEmpty() || sezione_.isEmpty() || Chiave.isEmpty()) return 0;
    const QFileInfo info(file_);
    if (info.exists() && (!info.isFile() || !info.isWritable())) return 0;

    QByteArray data;
    if (info.exists()) {
        const auto existing = readAll(file_);
        if (!existing) return 0;
        data = *existing;
    }
    std::vector<Line> lines = splitLines(data);
    const QByteArray newLine = Chiave.toLocal8Bit() + '=' + Valore.toLocal8Bit();

    // Find the section, the key inside it, and the last non-blank line of the section.
    qsizetype sectionAt = -1, keyAt = -1, lastInSection = -1;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        if (auto s = sectionOf(lines[i].text)) {
            if (sectionAt >= 0) break;
            if (sameName(*s, sezione_)) sectionAt = lastInSection = i;
            continue;
        }
        if (sectionAt < 0) continue;
        if (!lines[i].text.trimmed().isEmpty()) lastInSection = i;
        if (auto k = keyOf(lines[i].text); k && sameName(*k, Chiave)) {
            keyAt = i;
            break;
        }
    }

    auto ensureLastLineEnds = [&] {
        if (!lines.empty() && lines.back().eol.isEmpty()) lines.back().eol = "\r\n";
    };
    if (keyAt >= 0) {
        lines[keyAt].text = newLine;
    } else if (sectionAt >= 0) {
        if (lines[lastInSection].eol.isEmpty()) lines[lastInSection].eol = "\r\n";
        lines.insert(lines.begin() + lastInSection + 1, Line{newLine, "\r\n"});
    } else {
        ensureLastLineEnds();
        lines.push_back(Line{'[' + sezione_.toLocal8Bit() + ']', "\r\n"});
        lines.push_back(Line{newLine, "\r\n"});
    }

    QByteArray out;
    out.reserve(data.size() + newLine.size() + 8);
    for (const Line& l : lines) out += l.text + l.eol;

    // Write to a temporary file and rename, so a full disk never leaves half a settings file.
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    if (f.write(out) != out.size()) {
        f.cancelWriting();
        return 0;
    }
    return f.commit() ? 1 : 0;
}
