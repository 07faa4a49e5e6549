/*
 * Simulates a plant as an address space built once in the constructor. Each item has a definition
 * and a source function that computes its reading from the reading time, so values depend on the
 * clock rather than on how often they are read. read finds the item through index_, fixes the
 * reading time, calls the source, then lays any test override of value or quality over the result.
 * write converts to the item's canonical type and keeps the value only for items backed by
 * stored_. Browsing splits item IDs at dots.
 */
#include "SimulationServer.h"

#include <QtMath>
#include <cmath>

#include "LocalClock.h"
#include "OpcErrors.h"
#include "TimerService.h"

using namespace VarType;

namespace {
// Access-rights bits as in OpcItemDefinition. write tests bit 2, so ReadWrite passes and ReadOnly
// fails.
constexpr qint32 ReadOnly = 1;
constexpr qint32 WriteOnly = 2;
constexpr qint32 ReadWrite = 3;
constexpr qint32 Good = 192;

// Seconds of the clock, from a fixed origin so that values do not depend on the start time.
double secondsOf(const QDateTime& t) { return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0; }

// A deterministic number in [0, 1) for an integer.
double hash01(qint64 n) {
    quint64 x = static_cast<quint64>(n) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
}

// A sine with a period in seconds. The phase is a fraction of a period, so period 60 with phase
// 1/3 is shifted by 20 s.
double wave(double secs, double period, double phase = 0) { return std::sin(2 * M_PI * (secs / period + phase)); }

// Small noise that changes every second.
double noise(double secs, qint64 salt) { return hash01(static_cast<qint64>(std::floor(secs)) * 131 + salt) - 0.5; }

// Converts a written value to the canonical type; false when it does not convert or fit.
bool convert(const OpcVariant& in, qint16 type, OpcVariant* out, qint32* code) {
    // Integer types go through toInt64, which rounds, and then a range check: writing 200.4 to a
    // VT_I1 item gives OPC_E_RANGE, while 12.6 stores 13. An exception derived from std::exception
    // becomes OPC_E_BADTYPE.
    try {
        auto ranged = [&](qint64 lo, qint64 hi) -> std::optional<qint64> {
            const qint64 v = in.toInt64();
            if (v < lo || v > hi) return std::nullopt;
            return v;
        };
        std::optional<qint64> v;
        switch (type) {
            case VT_I1: if ((v = ranged(-128, 127))) { *out = OpcVariant::i1(static_cast<qint8>(*v)); return true; } break;
            case VT_UI1: if ((v = ranged(0, 255))) { *out = OpcVariant::ui1(static_cast<quint8>(*v)); return true; } break;
            case VT_I2: if ((v = ranged(-32768, 32767))) { *out = OpcVariant::i2(static_cast<qint16>(*v)); return true; } break;
            case VT_UI2: if ((v = ranged(0, 65535))) { *out = OpcVariant::ui2(static_cast<quint16>(*v)); return true; } break;
            case VT_I4: if ((v = ranged(INT32_MIN, INT32_MAX))) { *out = OpcVariant::i4(static_cast<qint32>(*v)); return true; } break;
            case VT_INT: if ((v = ranged(INT32_MIN, INT32_MAX))) { *out = OpcVariant::int_(static_cast<qint32>(*v)); return true; } break;
            case VT_UI4: if ((v = ranged(0, UINT32_MAX))) { *out = OpcVariant::ui4(static_cast<quint32>(*v)); return true; } break;
            case VT_UINT: if ((v = ranged(0, UINT32_MAX))) { *out = OpcVariant::uint_(static_cast<quint32>(*v)); return true; } break;
            case VT_R4: *out = OpcVariant::r4(static_cast<float>(in.toDouble())); return true;
            case VT_R8: *out = OpcVariant::r8(in.toDouble()); return true;
            case VT_BOOL: *out = OpcVariant::boolean(in.toBool()); return true;
            case VT_BSTR: *out = OpcVariant::bstr(in.toText()); return true;
            case VT_DATE: *out = OpcVariant::date(in.toDateTime()); return true;
            // Array and other type codes have no conversion here.
            default: *code = OpcErrors::OPC_E_BADTYPE; return false;
        }
        *code = OpcErrors::OPC_E_RANGE;
        return false;
    } catch (const std::exception&) {
        *code = OpcErrors::OPC_E_BADTYPE;
        return false;
    }
}
}  // namespace

// start_ is the origin of the energy counter, and startSecond_ is the second the random walk
// replays from.
SimulationServer::SimulationServer()
    : start_(timerService().localTime()), startSecond_(LocalClock::secondOf(start_.toMSecsSinceEpoch())) {
    // Flows, pressures, temperatures: a slow wave around a working point, with a little noise.
    add("Impianto.Portate.Vapore", VT_R8, ReadOnly, 0, 50, [](double s) { return OpcVariant::r8(25 + 8 * wave(s, 900) + noise(s, 1)); });
    add("Impianto.Portate.Acqua", VT_R8, ReadOnly, 0, 200, [](double s) { return OpcVariant::r8(120 + 30 * wave(s, 1200, 0.3) + 2 * noise(s, 2)); });
    add("Impianto.Portate.Gas", VT_R8, ReadOnly, 0, 1000, [](double s) { return OpcVariant::r8(600 + 150 * wave(s, 3600, 0.1) + 5 * noise(s, 3)); });
    add("Impianto.Pressioni.Linea1", VT_R4, ReadOnly, 0, 16, [](double s) { return OpcVariant::r4(static_cast<float>(8 + 0.5 * wave(s, 300) + 0.05 * noise(s, 4))); });
    add("Impianto.Pressioni.Linea2", VT_R4, ReadOnly, 0, 16, [](double s) { return OpcVariant::r4(static_cast<float>(6 + 0.8 * wave(s, 450, 0.5) + 0.05 * noise(s, 5))); });
    add("Impianto.Temperature.Mandata", VT_R8, ReadOnly, 0, 150, [](double s) { return OpcVariant::r8(85 + 5 * wave(s, 1800) + 0.2 * noise(s, 6)); });
    add("Impianto.Temperature.Ritorno", VT_R8, ReadOnly, 0, 150, [](double s) { return OpcVariant::r8(60 + 4 * wave(s, 1800, 0.2) + 0.2 * noise(s, 7)); });
    // Active power and the energy counter that integrates it exactly (kW, kWh).
    static constexpr double P0 = 500, P1 = 100, Pt = 600;
    const double s0 = secondsOf(start_);
    // Integrates the active power from the start time. The integral of P0 + P1·sin(2πx/Pt) is P0·x
    // − P1·Pt/(2π)·cos(2πx/Pt), and dividing kW·s by 3600 gives kWh. Over one whole 600 s period
    // the cosine terms cancel, adding 500·600/3600 ≈ 83.3 kWh.
    auto energy = [s0](double s) {
        auto integral = [](double x) { return P0 * x - P1 * Pt / (2 * M_PI) * std::cos(2 * M_PI * x / Pt); };
        return (integral(s) - integral(s0)) / 3600.0;
    };
    add("Impianto.Energia.PotenzaAttiva", VT_R8, ReadOnly, 0, 1000, [](double s) { return OpcVariant::r8(P0 + P1 * wave(s, Pt)); });
    add("Impianto.Energia.ContatoreEnergia", VT_R8, ReadOnly, 0, 0, [energy](double s) { return OpcVariant::r8(energy(s)); });
    // Counts tenths of a kWh: 83.3 kWh reads 833.
    add("Impianto.Energia.ContatoreImpulsi", VT_UI4, ReadOnly, 0, 0, [energy](double s) { return OpcVariant::ui4(static_cast<quint32>(std::floor(energy(s) * 10))); });
    // Signals for trials.
    add("Segnali.Seno", VT_R8, ReadOnly, -100, 100, [](double s) { return OpcVariant::r8(100 * wave(s, 60)); });
    add("Segnali.Rampa", VT_R8, ReadOnly, 0, 100, [](double s) { return OpcVariant::r8(std::fmod(std::floor(s), 100.0)); });
    // With no value function, add picks the random walk for this ID.
    add("Segnali.PasseggiataCasuale", VT_R8, ReadOnly, 0, 100, {}, Good);
    add("Segnali.Booleano", VT_BOOL, ReadOnly, 0, 0, [](double s) { return OpcVariant::boolean(static_cast<qint64>(std::floor(s / 10)) % 2 != 0); });
    addTimed("Segnali.Stringa", VT_BSTR, [](const QDateTime& t) {
        // The hour divided by 8 picks the entry: hours 0–7 give the first, 8–15 the second, 16–23
        // the third.
        static const char* turni[] = {"Turno A", "Turno B", "Turno C"};
        return OpcVariant::bstr(QString::fromLatin1(turni[t.time().hour() / 8]));
    });
    addTimed("Segnali.Data", VT_DATE, [](const QDateTime& t) { return OpcVariant::date(t); });
    add("Segnali.Vettore", VT_ARRAY | VT_R8, ReadOnly, 0, 0, [](double s) {
        QVector<OpcVariant> e;
        // Three values phase-shifted by a third of a period. Each is 1 + sine, in 0..2, cut down
        // to one decimal (1.87 → 1.8), in an array with lower bound 1.
        for (int i = 0; i < 3; ++i) e << OpcVariant::r8(std::floor(10 * (1 + wave(s, 60, i / 3.0))) / 10);
        return OpcVariant::array(VT_R8, e, 1);
    });
    // One integer of each canonical width: a counter of seconds that wraps in its type.
    auto sec = [](double s) { return static_cast<qint64>(std::floor(s)); };
    // Each counter wraps within its type's range: at second 300, Tipi.I1 reads 300 % 256 − 128 =
    // −84.
    add("Tipi.I1", VT_I1, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::i1(static_cast<qint8>(sec(s) % 256 - 128)); });
    add("Tipi.UI1", VT_UI1, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::ui1(static_cast<quint8>(sec(s) % 256)); });
    add("Tipi.I2", VT_I2, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::i2(static_cast<qint16>(sec(s) % 65536 - 32768)); });
    add("Tipi.UI2", VT_UI2, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::ui2(static_cast<quint16>(sec(s) % 65536)); });
    add("Tipi.I4", VT_I4, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::i4(static_cast<qint32>(sec(s) % 2000000000)); });
    add("Tipi.UI4", VT_UI4, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::ui4(static_cast<quint32>(sec(s) % 4000000000)); });
    add("Tipi.INT", VT_INT, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::int_(static_cast<qint32>(sec(s) % 1000)); });
    add("Tipi.UINT", VT_UINT, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::uint_(static_cast<quint32>(sec(s) % 1000)); });
    add("Tipi.R4", VT_R4, ReadOnly, 0, 0, [](double s) { return OpcVariant::r4(static_cast<float>(std::fmod(s, 1000.0))); });
    add("Tipi.R8", VT_R8, ReadOnly, 0, 0, [](double s) { return OpcVariant::r8(std::fmod(s, 100000.0)); });
    add("Tipi.BOOL", VT_BOOL, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::boolean(sec(s) % 2 != 0); });
    add("Tipi.BSTR", VT_BSTR, ReadOnly, 0, 0, [sec](double s) { return OpcVariant::bstr(QStringLiteral("Testo %1").arg(sec(s) % 100)); });
    addTimed("Tipi.DATE", VT_DATE, [](const QDateTime& t) { return OpcVariant::date(t); });
    // Special behaviours.
    stored_.insert(QStringLiteral("Speciali.SetPoint"), OpcVariant::r8(50.0));
    add("Speciali.SetPoint", VT_R8, ReadWrite, 0, 100, {}, Good);
    add("Speciali.QualitaCattiva", VT_R8, ReadOnly, 0, 100, [](double) { return OpcVariant::r8(0); }, 24);
    // Within 0..100, but above 100 for 30 s every 5 minutes.
    add("Speciali.FuoriScala", VT_R8, ReadOnly, 0, 100, [](double s) {
        const double phase = std::fmod(s, 300.0);
        // The last 30 s of each 300 s cycle read 120 ± 5; the rest read 50 ± 40.
        return OpcVariant::r8(phase >= 270 ? 120 + 5 * wave(s, 30) : 50 + 40 * wave(s, 270));
    });
    // Has neither a value function nor a stored_ entry. Reads give an empty value with quality 0,
    // and writes succeed but are not kept.
    add("Speciali.SoloScrittura", VT_I4, WriteOnly, 0, 0, {}, 0);
    // Writable variables, one per canonical type: they keep what was written.
    const struct {
        const char* name;
        qint16 type;
        OpcVariant initial;
    } variables[] = {
        {"I1", VT_I1, OpcVariant::i1(0)},        {"UI1", VT_UI1, OpcVariant::ui1(0)},
        {"I2", VT_I2, OpcVariant::i2(0)},        {"UI2", VT_UI2, OpcVariant::ui2(0)},
        {"I4", VT_I4, OpcVariant::i4(0)},        {"UI4", VT_UI4, OpcVariant::ui4(0)},
        {"R4", VT_R4, OpcVariant::r4(0)},        {"R8", VT_R8, OpcVariant::r8(0)},
        {"BOOL", VT_BOOL, OpcVariant::boolean(false)}, {"BSTR", VT_BSTR, OpcVariant::bstr(QString())},
        {"DATE", VT_DATE, OpcVariant::date(QDateTime(QDate(2000, 1, 1), QTime(0, 0)))},
    };
    for (const auto& v : variables) {
        const QString id = QStringLiteral("Variabili.") + QLatin1String(v.name);
        stored_.insert(id, v.initial);
        // As with the set point, stored_ is filled before add.
        add(id, v.type, ReadWrite, 0, 0, {}, Good);
    }
}

// Adds the item with an empty source, then replaces that source with one that receives
// wholeSecond_ instead of the exact time and always reports Good.
void SimulationServer::addTimed(const QString& id, qint16 type, std::function<OpcVariant(const QDateTime&)> value) {
    add(id, type, ReadOnly, 0, 0, {}, Good);
    Item& item = items_.last();
    item.wantsWholeSecond = true;
    item.source = [value](const QDateTime& t, double) { return OpcReading{value(t), Good, t}; };
}

void SimulationServer::setReadingTime(const QDateTime& at) {
    // Local-time conversions are dear: an update reads all its items at one time.
    if (at == readingTime_) return;
    readingTime_ = at;
    const qint64 ms = LocalClock::toMSecsSinceEpoch(at);
    readingSeconds_ = static_cast<double>(ms) / 1000.0;
    wholeSecond_ = LocalClock::ofSecond(LocalClock::secondOf(ms));
}

// Picks the source in this order: a given value function, then the random walk for its ID, then
// the value kept in stored_, otherwise an empty value with the given quality. index_ records the
// position the item takes in items_ before it is appended.
void SimulationServer::add(const QString& id, qint16 type, qint32 rights, double lo, double hi,
                           std::function<OpcVariant(double)> value, qint32 quality) {
    Item item;
    item.def = OpcItemDefinition{id, type, rights, lo, hi};
    if (value) {
        item.source = [value, quality](const QDateTime& t, double secs) { return OpcReading{value(secs), quality, t}; };
    } else if (id == QStringLiteral("Segnali.PasseggiataCasuale")) {
        item.source = [this](const QDateTime& t, double secs) {
            return OpcReading{OpcVariant::r8(randomWalk(static_cast<qint64>(std::floor(secs)))), Good, t};
        };
    } else if (stored_.contains(id)) {
        // Reads stored_ at each call, so a write shows at the next read.
        item.source = [this, id](const QDateTime& t, double) { return OpcReading{stored_.value(id), Good, t}; };
    } else {
        item.source = [quality](const QDateTime& t, double) { return OpcReading{OpcVariant(), quality, t}; };
    }
    index_.insert(id, items_.size());
    items_.push_back(std::move(item));
}

double SimulationServer::randomWalk(qint64 second) {
    // Steps of at most ±1 per second, kept in 0..100; recomputed from the start when the clock
    // went back, and restarted when it jumped more than a day.
    if (walkSecond_ == 0 || second < walkSecond_) {
        // A walkSecond_ of 0 means the walk has never run. Each step depends only on its second,
        // so a replay from startSecond_ gives the same values again. A second before the start
        // reads 50. Ten seconds after the start, the value is 50 plus ten steps, each in [−1, 1),
        // clamped to 0..100.
        walkSecond_ = startSecond_;
        walkValue_ = 50.0;
    }
    // After a jump longer than a day, the walk starts over at 20..80, taken from hash01 of that
    // second, instead of stepping through every second in between.
    if (second - walkSecond_ > 86400) {
        walkSecond_ = second;
        walkValue_ = 20 + 60 * hash01(second);
    }
    while (walkSecond_ < second) {
        ++walkSecond_;
        walkValue_ = std::clamp(walkValue_ + 2 * (hash01(walkSecond_ * 7 + 11) - 0.5), 0.0, 100.0);
    }
    return walkValue_;
}

QString SimulationServer::vendorInfo() const { return QStringLiteral("Vantrel - Server OPC di simulazione"); }

// A code set by failNextConnect is returned once and then cleared, so only the next connect fails;
// 0 accepts.
qint32 SimulationServer::acceptConnect() {
    if (failNext_) {
        const qint32 code = *failNext_;
        failNext_.reset();
        return code;
    }
    return 0;
}

void SimulationServer::failNextConnect(qint32 code) { failNext_ = code; }

// The lookup is an exact QHash match, so case matters. definition may be null to test for presence
// only.
bool SimulationServer::findItem(const QString& itemID, OpcItemDefinition* definition) const {
    const auto it = index_.constFind(itemID);
    if (it == index_.constEnd()) return false;
    if (definition) *definition = items_.at(*it).def;
    return true;
}

OpcReading SimulationServer::read(const QString& itemID, const QDateTime& at) {
    const auto it = index_.constFind(itemID);
    // An unknown ID reads an empty value with quality 0, stamped at, and leaves the reading time
    // unchanged.
    if (it == index_.constEnd()) return OpcReading{OpcVariant(), 0, at};
    const Item& item = items_.at(*it);
    setReadingTime(at);
    // Timed items get wholeSecond_ and the others the exact time; either way the timestamp is then
    // set to at.
    OpcReading r = item.source(item.wantsWholeSecond ? wholeSecond_ : at, readingSeconds_);
    r.timeStamp = at;
    // Test overrides come last and apply independently: a value override keeps the computed
    // quality, and a quality override keeps the computed value.
    if (auto v = valueOverride_.constFind(itemID); v != valueOverride_.constEnd()) r.value = *v;
    if (auto q = qualityOverride_.constFind(itemID); q != qualityOverride_.constEnd()) r.quality = *q;
    return r;
}

OpcReading SimulationServer::read(const QString& itemID) {
    return read(itemID, LocalClock::stamp(timerService().currentMSecsSinceEpoch()));
}

qint32 SimulationServer::write(const QString& itemID, const OpcVariant& value) {
    const auto it = index_.constFind(itemID);
    if (it == index_.constEnd()) return OpcErrors::OPC_E_UNKNOWNITEMID;
    const OpcItemDefinition& def = items_.at(*it).def;
    // Bit 2 of the rights: ReadWrite (3) and WriteOnly (2) pass, ReadOnly (1) fails.
    if ((def.accessRights & WriteOnly) == 0) return OpcErrors::OPC_E_BADRIGHTS;
    OpcVariant converted;
    qint32 code = 0;
    if (!convert(value, def.canonicalDataType, &converted, &code)) return code;
    // Only stored_ items keep the value; others, such as Speciali.SoloScrittura, return 0 and
    // change nothing. A value set with setValue still wins at read.
    if (stored_.contains(itemID)) stored_.insert(itemID, converted);
    return 0;
}

namespace {
// Splits the address space by "." into branch paths.
QStringList childrenOf(const QStringList& ids, const QStringList& position, bool wantBranches) {
    // Position [Impianto, Portate] gives the prefix "Impianto.Portate.", so
    // "Impianto.Portate.Vapore" yields the leaf Vapore. At the root, "Segnali.Seno" yields the
    // branch Segnali. Names come in order of first appearance, each once.
    QStringList out;
    const QString prefix = position.isEmpty() ? QString() : position.join(u'.') + u'.';
    for (const QString& id : ids) {
        if (!id.startsWith(prefix)) continue;
        const QStringList rest = id.mid(prefix.size()).split(u'.');
        // Skips IDs with an empty part right after the prefix, such as one with a doubled dot at
        // that point.
        if (rest.isEmpty() || rest.first().isEmpty()) continue;
        const bool isBranch = rest.size() > 1;
        if (isBranch == wantBranches && !out.contains(rest.first())) out << rest.first();
    }
    return out;
}
}  // namespace

QStringList SimulationServer::branches(const QStringList& position) const { return childrenOf(itemIDs(), position, true); }

QStringList SimulationServer::leaves(const QStringList& position) const { return childrenOf(itemIDs(), position, false); }

QString SimulationServer::itemIDOf(const QStringList& position, const QString& name) const {
    // A name counts if it is a branch or a leaf at this position. A branch name gives a path that
    // findItem does not know, such as "Impianto.Portate".
    if (!branches(position).contains(name) && !leaves(position).contains(name)) return QString();
    QStringList path = position;
    path << name;
    return path.join(u'.');
}

QStringList SimulationServer::itemIDs() const {
    QStringList r;
    r.reserve(items_.size());
    for (const Item& i : items_) r << i.def.itemID;
    return r;
}

// Overrides take effect only for known IDs, since read returns before looking at them for an
// unknown one. They also reach subscriptions, which read through read(itemID, at).
void SimulationServer::setValue(const QString& itemID, const OpcVariant& value) { valueOverride_.insert(itemID, value); }

void SimulationServer::setQuality(const QString& itemID, qint32 quality) { qualityOverride_.insert(itemID, quality); }

void SimulationServer::clearOverrides(const QString& itemID) {
    valueOverride_.remove(itemID);
    qualityOverride_.remove(itemID);
}
