#include "Ini.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// One line of the file: its bytes without the line end, and the line end as found.
struct Line {
    QByteArray text;
    QByteArray eol;
};

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// Windows-1252 at 0x80..0x9F; the other bytes are Latin-1. Unassigned bytes map to themselves.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromCp1252(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return s;
}

// Nothing when a character has no place in the code page.
std::optional<QByteArray> toCp1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        const auto* hit = std::find(std::begin(Cp1252High), std::end(Cp1252High), u);
        if (hit == std::end(Cp1252High)) return std::nullopt;
        out += char(0x80 + (hit - std::begin(Cp1252High)));
    }
    return out;
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString nameKey(const QString& name) { return name.trimmed().toCaseFolded(); }

}  // namespace

// A settings file parsed into sections. Lookups are by folded name; the first of duplicate sections
// or keys is the one that counts. Every line is kept as read, so writing it back changes only the
// lines that were set.
class IniDocument {
public:
    // A file may begin with a UTF-8 byte-order mark, kept on save; a file that is not valid UTF-8
    // is in the Windows code page (1252) and is written back in it.
    explicit IniDocument(QByteArray data) {
        if (data.startsWith(Utf8Bom)) {
            bom_ = Utf8Bom;
            data.remove(0, Utf8Bom.size());
        }
        cp1252_ = !isUtf8(data);
        sections_.push_back({});  // lines before the first section
        qsizetype start = 0;
        const qsizetype n = data.size();
        while (start < n) {
            qsizetype i = start;
            while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
            Line line{data.mid(start, i - start), {}};
            if (i < n) {
                const qsizetype len = (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
                line.eol = data.mid(i, len);
                i += len;
            }
            append(std::move(line));
            start = i;
        }
    }

    std::optional<QString> get(const QString& section, const QString& key) const {
        const auto s = index_.constFind(nameKey(section));
        if (s == index_.cend()) return std::nullopt;
        const Section& sec = sections_[*s];
        const auto k = sec.keys.constFind(nameKey(key));
        if (k == sec.keys.cend()) return std::nullopt;
        return valueOf(sec.lines[*k].text);
    }

    void set(const QString& section, const QString& key, const QString& value) {
        const QString line = key + u'=' + value;
        const auto s = index_.constFind(nameKey(section));
        if (s == index_.cend()) {
            // Header and key decide the file's encoding together, before either is encoded.
            const QString header = u'[' + section + u']';
            admit(header + line);
            terminateLastLine();
            append({encode(header), "\r\n"});
            append({encode(line), "\r\n"});
            return;
        }
        admit(line);
        const QByteArray text = encode(line);
        Section& sec = sections_[*s];
        const QString k = nameKey(key);
        if (const auto found = sec.keys.constFind(k); found != sec.keys.cend()) {
            sec.lines[*found].text = text;
            return;
        }
        // A new key goes after the last non-blank line of the section; only blank lines follow
        // that one, so no key moves.
        const int at = sec.lastNonBlank + 1;
        if (sec.lines[sec.lastNonBlank].eol.isEmpty()) sec.lines[sec.lastNonBlank].eol = "\r\n";
        sec.lines.insert(sec.lines.begin() + at, Line{text, "\r\n"});
        sec.keys.insert(k, at);
        sec.lastNonBlank = at;
    }

    QByteArray bytes() const {
        QByteArray out = bom_;
        for (const Section& s : sections_)
            for (const Line& l : s.lines) out += l.text + l.eol;
        return out;
    }

private:
    QString decode(const QByteArray& bytes) const { return cp1252_ ? fromCp1252(bytes) : QString::fromUtf8(bytes); }

    // Makes room for text about to be written: a character that the code page cannot hold turns
    // the whole file into UTF-8, so nothing written is lost.
    void admit(const QString& text) {
        if (!cp1252_ || toCp1252(text)) return;
        for (Section& s : sections_)
            for (Line& l : s.lines) l.text = fromCp1252(l.text).toUtf8();
        cp1252_ = false;
    }

    // Text for a new line in the file's own encoding (admitted before).
    QByteArray encode(const QString& text) const {
        if (cp1252_)
            if (auto bytes = toCp1252(text)) return *bytes;
        return text.toUtf8();
    }

    // The section name of a "[name]" line (only a line that starts with "[" opens a section).
    std::optional<QString> sectionOf(const QByteArray& line) const {
        const QByteArray t = line.trimmed();
        if (!t.startsWith('[')) return std::nullopt;
        const qsizetype close = t.indexOf(']');
        if (close < 0) return std::nullopt;
        return decode(t.mid(1, close - 1));
    }

    // The key name of a "key=value" line; nothing for lines without "=".
    std::optional<QString> keyOf(const QByteArray& line) const {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return std::nullopt;
        return decode(line.left(eq));
    }

    // The value as written, quotes included: what the user typed comes back.
    QString valueOf(const QByteArray& line) const { return decode(line.mid(line.indexOf('=') + 1).trimmed()); }

    struct Section {
        std::vector<Line> lines;  // the header line first, except for the lines before any section
        QHash<QString, int> keys;
        int lastNonBlank = 0;
    };

    void append(Line line) {
        if (auto name = sectionOf(line.text)) {
            sections_.push_back({});
            const QString folded = nameKey(*name);
            if (!index_.contains(folded)) index_.insert(folded, int(sections_.size()) - 1);
            sections_.back().lines.push_back(std::move(line));
            return;
        }
        Section& sec = sections_.back();
        const int at = int(sec.lines.size());
        if (!line.text.trimmed().isEmpty()) sec.lastNonBlank = at;
        if (auto k = keyOf(line.text)) {
            const QString folded = nameKey(*k);
            if (!sec.keys.contains(folded)) sec.keys.insert(folded, at);
        }
        sec.lines.push_back(std::move(line));
    }

    void terminateLastLine() {
        for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
            if (s->lines.empty()) continue;
            if (s->lines.back().eol.isEmpty()) s->lines.back().eol = "\r\n";
            return;
        }
    }

    std::vector<Section> sections_;
    QHash<QString, int> index_;
    QByteArray bom_;
    bool cp1252_ = false;
};

namespace {

std::optional<QByteArray> readAll(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

bool writable(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && (!info.exists() || (info.isFile() && info.isWritable()));
}

// Writes through a temporary file and a rename, so a full disk never leaves half a settings file.
bool writeAll(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QString canonical(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QHash<QString, IniBatch*>& openBatches() {
    static QHash<QString, IniBatch*> batches;
    return batches;
}

}  // namespace

struct IniBatch::State {
    QString path;
    IniDocument doc;
    bool ok;
    bool dirty = false;
};

IniBatch::IniBatch(const QString& file) {
    const QString path = canonical(file);
    const auto data = readAll(path);
    const bool readable = data.has_value() || !QFileInfo::exists(path);
    state_.reset(new State{path, IniDocument(data.value_or(QByteArray())), readable && writable(path)});
    if (!openBatches().contains(path)) openBatches().insert(path, this);
}

IniBatch::~IniBatch() {
    commit();
    if (openBatches().value(state_->path) == this) openBatches().remove(state_->path);
}

bool IniBatch::commit() {
    if (!state_->ok) return false;
    if (!state_->dirty) return true;
    state_->dirty = false;
    state_->ok = writeAll(state_->path, state_->doc.bytes());
    return state_->ok;
}

IniDocument* IniBatch::documentFor(const QString& file) {
    IniBatch* b = openBatches().value(canonical(file), nullptr);
    return b ? &b->state_->doc : nullptr;
}

QString Ini::LeggiChiave(const QString& Chiave, const QString& ValoreDefault) const {
    std::optional<QString> value;
    if (IniDocument* doc = file_.isEmpty() ? nullptr : IniBatch::documentFor(file_)) {
        value = doc->get(sezione_, Chiave);
    } else if (const auto data = readAll(file_)) {
        value = IniDocument(*data).get(sezione_, Chiave);
    }
    const QString v = value.value_or(ValoreDefault);
    return wholeValues_ ? v : v.left(MaxValueLength);
}

qint32 Ini::ScriviChiave(const QString& Chiave, const QString& Valore) {
    if (file_.isEmpty() || sezione_.isEmpty() || Chiave.isEmpty()) return 0;
    if (IniBatch* b = openBatches().value(canonical(file_), nullptr)) {
        if (!b->state_->ok) return 0;
        b->state_->doc.set(sezione_, Chiave, Valore);
        b->state_->dirty = true;
        return 1;
    }
    if (!writable(file_)) return 0;
    std::optional<QByteArray> data;
    if (QFileInfo::exists(file_)) {
        data = readAll(file_);
        if (!data) return 0;
    }
    IniDocument doc(data.value_or(QByteArray()));
    doc.set(sezione_, Chiave, Valore);
    return writeAll(file_, doc.bytes()) ? 1 : 0;
}
