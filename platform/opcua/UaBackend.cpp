#include "UaBackend.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

#include "AppError.h"
#include "LocalClock.h"
#include "OpcErrors.h"
#include "TimerService.h"
#include "UaConnection.h"
#include "UaMapping.h"

using namespace ua;

namespace {
constexpr int WatchIntervalMs = 2000;
constexpr int MostUnansweredTakeOvers = 2;
constexpr qsizetype RequestOverhead = 16;  // bytes of a request besides its list of operations
constexpr qint64 UaShutdownState = 4;  // ServerState Shutdown

[[noreturn]] void raise(qint32 code, const QString& text) { throw AppError(code, text); }

QString hostOf(const QString& node) {
    const QString n = node.trimmed();
    if (n.isEmpty() || n.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return QStringLiteral("127.0.0.1");
    return n;
}

OpcReading readingOf(const DataValue& d) {
    OpcReading r;
    if (d.hasValue && d.value.omitted == 0) r.value = toOpcVariant(d.value);
    r.quality = d.value.omitted > 0 ? 0 : quality(d.status);  // a value too large to take is bad
    const QDateTime t = d.sourceTimestamp.isValid() ? d.sourceTimestamp : d.serverTimestamp;
    r.timeStamp = LocalClock::stamp(t.isValid() ? t.toMSecsSinceEpoch() : timerService().currentMSecsSinceEpoch());
    return r;
}

// The error row of a value left out.
QString leftOut(const Variant& v) {
    switch (v.omittedBy) {
        case Variant::Limit::Bytes:
            return QStringLiteral("Valore troppo grande: %1 byte (al massimo %2)")
                .arg(v.omitted)
                .arg(MaxValueBytes);
        case Variant::Limit::MessageBudget:
            return QStringLiteral("Valore tralasciato: i valori di un solo messaggio del server "
                                  "superano %1 MB")
                .arg(MaxMessageValueCost / (1024 * 1024));
        default:
            return QStringLiteral("Valore troppo grande: %1 elementi (al massimo %2)")
                .arg(v.omitted)
                .arg(MaxValueElements);
    }
}

OpcReading badReading(qint32 quality) {
    OpcReading r;
    r.quality = quality;
    r.timeStamp = timerService().localTime();
    return r;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Connecting and discovery.

std::shared_ptr<UaBackend> UaBackend::open(const QString& serverName, const QString& node, quint16 discoveryPort,
                                           int timeoutMs) {
    const std::shared_ptr<UaOpening> opening = UaOpening::start(serverName, node, discoveryPort, timeoutMs);
    opening->wait();
    return fromOpening(*opening, timeoutMs);
}

std::shared_ptr<UaBackend> UaBackend::fromOpening(UaOpening& opening, int timeoutMs) {
    opening.wait();
    std::unique_ptr<UaConnection> connection = opening.takeConnection();
    if (!connection) raise(opening.errorCode(), opening.errorText());
    return std::make_shared<UaBackend>(std::move(connection), opening.endpointUrl(), opening.status(),
                                       opening.session(), timeoutMs);
}

std::shared_ptr<UaBackend> UaBackend::unreached(const QString& serverName, const QString& node, quint16 discoveryPort,
                                                int timeoutMs, const QString& reason) {
    std::shared_ptr<UaBackend> b(new UaBackend(serverName, node, discoveryPort, timeoutMs));
    b->lastFailure_ = reason;
    return b;
}

bool UaBackend::listServers(const QString& node, quint16 discoveryPort, int timeoutMs, QStringList* names,
                            QString* error, bool* reached) {
    const QString discovery = QStringLiteral("opc.tcp://%1:%2").arg(hostOf(node)).arg(discoveryPort);
    UaConnection c(timeoutMs);
    QVector<ServerDescription> servers;
    const bool ok = c.open(discovery, error) && c.findServers(&servers, error);
    if (reached) *reached = c.reachedPeer();
    c.close();
    if (!ok) return false;
    for (const ServerDescription& s : servers) {
        if (s.applicationType == 3) continue;  // the discovery server itself
        const QString name = s.applicationName.isEmpty() ? s.applicationUri : s.applicationName;
        if (!name.isEmpty() && !names->contains(name)) names->append(name);
    }
    return true;
}

UaBackend::UaBackend(std::unique_ptr<UaConnection> connection, const QString& url,
                     const UaServerStatus& status, const UaSession& session, int timeoutMs)
    : timeoutMs_(timeoutMs), url_(url) {
    setUpTimers();
    adopt(std::move(connection), status, session, false);
}

UaBackend::UaBackend(const QString& serverName, const QString& node, quint16 discoveryPort, int timeoutMs)
    : timeoutMs_(timeoutMs), serverName_(serverName), node_(node), discoveryPort_(discoveryPort) {
    setUpTimers();
    if (serverName.trimmed().startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) url_ = serverName.trimmed();
    // No connection yet: one that was never opened stands for it until the server answers.
    conn_ = new UaConnection(timeoutMs, Limits(), this);
    start_ = timerService().localTime();
    lost_ = true;
    state_ = 6;
    retryMs_ = FirstRetryMs;
    retryTimer_.start(retryMs_);
}

void UaBackend::setUpTimers() {
    watchTimer_.setInterval(WatchIntervalMs);
    connect(&watchTimer_, &QTimer::timeout, this, &UaBackend::watch);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &UaBackend::retry);
    prepareExpiry_.setSingleShot(true);
    prepareExpiry_.setInterval(0);
    connect(&prepareExpiry_, &QTimer::timeout, this, [this] { prepared_.clear(); });
}

UaBackend::~UaBackend() { close(); }

// Takes a connection with its session as this backend's own. A session taken over keeps what the
// server knows of this client; a new one may face a server that came back with another address
// space, so what was learnt of it goes.
void UaBackend::adopt(std::unique_ptr<UaConnection> connection, const UaServerStatus& status,
                      const UaSession& session, bool resumed) {
    if (conn_) {
        disconnect(conn_, nullptr, this, nullptr);
        conn_->deleteLater();  // we may be inside one of its calls
    }
    conn_ = connection.release();
    conn_->setParent(this);
    conn_->resumeTimers();
    UaConnection* c = conn_;
    connect(conn_, &UaConnection::lost, this, [this, c](const QString& reason) {
        if (c == conn_) onLost(reason);
    });
    vendor_ = status.vendor;
    major_ = status.major;
    minor_ = status.minor;
    build_ = status.build;
    start_ = status.start.isValid() ? status.start : timerService().localTime();
    state_ = status.state;
    session_ = session;
    if (!resumed) {
        // The server that gave the old session, if its start time says so: subscriptions move over
        // from that session. A server that restarted (or does not tell) knows none of them.
        const bool sameServer = serverStart_.isValid() && status.start == serverStart_;
        limits_ = status.limits;
        forgetAddressSpace();
        subs_.newSession(sameServer);
    }
    serverStart_ = status.start;
    lost_ = false;
    answeredAtAdopt_ = conn_->answered();
    shutdownReason_.reset();
    watchPending_ = false;
    prepared_.clear();
    watchTimer_.start();
    // A connection that broke between its opening and now: its loss was told before anybody here
    // listened, so it is taken up now.
    if (!conn_->isOpen())
        onLost(conn_->failureReason().isEmpty() ? QStringLiteral("Connessione persa") : conn_->failureReason());
}

void UaBackend::forgetAddressSpace() {
    items_.clear();
    levels_.clear();
    lastLevel_ = nullptr;
    lastPosition_.clear();
    prepared_.clear();
}

QDateTime UaBackend::currentTime() const {
    QDateTime t;
    if (usable()) {
        conn_->call(
            Msg::ReadRequest, Msg::ReadResponse,
            [](UaWriter& w) {
                w.f64(0);
                w.u32(3);
                w.arrayLength(1);
                writeReadValueId(w, NodeId::num(Nodes::ServerStatus_CurrentTime), Attribute::Value);
            },
            [&](UaReader& r) {
                if (r.arrayLength(1) < 1) return;
                const DataValue d = r.dataValue();
                if (d.hasValue && d.value.type == BuiltIn::DateTime && !d.value.values.isEmpty())
                    t = std::get<QDateTime>(d.value.values.first()).toLocalTime();
            });
    }
    return t.isValid() ? t : timerService().localTime();
}

qint32 UaBackend::serverState() const { return usable() ? state_ : 6; }

bool UaBackend::usable() const { return !lost_ && !closed_ && conn_->isOpen(); }

bool UaBackend::reconnecting() const { return !closed_ && !announced_ && (lost_ || !conn_->isOpen()); }

void UaBackend::requireUsable() const {
    if (!usable())
        raise(OpcErrors::CO_E_OBJNOTCONNECTED, QStringLiteral("Connessione al server persa: %1")
                                                   .arg(lost_ ? lastFailure_ : conn_->failureReason()));
}

// Reads the server state now and then: the answer keeps the state current and brings the
// server's notice that it shuts down; a server that does not answer in time ends the connection.
void UaBackend::watch() {
    if (!usable() || watchPending_) return;
    watchPending_ = true;
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::ReadRequest, Msg::ReadResponse,
        [](UaWriter& w) {
            w.f64(0);
            w.u32(3);
            w.arrayLength(2);
            writeReadValueId(w, NodeId::num(Nodes::ServerStatus_State), Attribute::Value);
            writeReadValueId(w, NodeId::num(Nodes::ServerStatus_ShutdownReason), Attribute::Value);
        },
        [this, alive](quint32, UaReader* r) {
            if (alive.expired()) return;
            watchPending_ = false;
            if (!r) return;
            const qint32 n = r->arrayLength(1);
            qint64 uaState = -1;
            QString reason;
            for (qint32 i = 0; i < n; ++i) {
                const DataValue d = r->dataValue();
                if (!d.hasValue || d.value.values.isEmpty()) continue;
                if (i == 0 && d.value.type == BuiltIn::Int32)
                    uaState = std::get<qint64>(d.value.values.first());
                if (i == 1 && d.value.type == BuiltIn::LocalizedText)
                    reason = std::get<LocalizedText>(d.value.values.first()).text.trimmed();
            }
            if (uaState >= 0) state_ = daServerState(uaState);
            // The notice: the state turns to Shutdown, or a shutdown reason appears where there was
            // none (a reason the server showed from the start is no notice).
            const bool reasonAppears = !reason.isEmpty() && shutdownReason_ && shutdownReason_->isEmpty();
            shutdownReason_ = reason;
            if (uaState == UaShutdownState || reasonAppears)
                announceShutdown(reason.isEmpty() ? QStringLiteral("Il server ha annunciato il suo arresto")
                                                  : reason);
        });
}

// The server's own notice: raised once, from the event loop (its receiver may disconnect and
// release this backend); the connection is not made again when it ends.
void UaBackend::announceShutdown(const QString& reason) {
    if (announced_) return;
    announced_ = true;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit shutdownNotice(reason); }, Qt::QueuedConnection);
}

// The connection broke or stopped answering: the items go out of line and, unless the server
// announced its end or the backend was closed, the connection is made again in the background.
void UaBackend::onLost(const QString& reason) {
    if (lost_ || closed_) return;
    lost_ = true;
    state_ = 6;
    lastFailure_ = reason;
    watchTimer_.stop();
    prepared_.clear();
    subs_.connectionLost();
    if (announced_ || closed_) return;
    // After a connection that worked (it answered a request once it was taken) the first try comes
    // soon; a server that takes connections and drops them at once is tried less and less often,
    // as one that cannot be reached is.
    const bool worked = conn_->answered() > answeredAtAdopt_;
    retryMs_ = worked ? FirstRetryMs : std::min(retryMs_ * 2, LongestRetryMs);
    retryTimer_.start(retryMs_);
}

void UaBackend::retry() {
    if (closed_ || announced_ || !lost_ || reopening_) return;
    // A server never reached is looked for as it was named; afterwards at its endpoint, asking it
    // to take the last session over.
    reopening_ = url_.isEmpty() ? UaOpening::start(serverName_, node_, discoveryPort_, timeoutMs_)
                                : UaOpening::start(url_, QString(), 0, timeoutMs_, session_);
    reopening_->whenFinished(this, [this] { retried(); });
}

void UaBackend::retried() {
    const std::shared_ptr<UaOpening> opening = std::move(reopening_);
    if (!opening || closed_ || announced_) return;
    std::unique_ptr<UaConnection> connection = opening->takeConnection();
    if (!connection) {
        lastFailure_ = opening->errorText();
        // A session the server refused to hand over is not asked for again. One that no longer
        // knows it may hang up on it, or never answer, instead of saying so: after two such tries
        // in a row a new session is made.
        if (opening->takeOverRefused() ||
            (opening->takeOverUnanswered() && ++unansweredTakeOvers_ >= MostUnansweredTakeOvers)) {
            session_ = UaSession();
            unansweredTakeOvers_ = 0;
        }
        retryMs_ = std::min(retryMs_ * 2, LongestRetryMs);
        retryTimer_.start(retryMs_);
        return;
    }
    unansweredTakeOvers_ = 0;
    if (url_.isEmpty()) url_ = opening->endpointUrl();
    const bool resumed = opening->resumed();
    adopt(std::move(connection), opening->status(), opening->session(), resumed);
    if (usable()) subs_.restore(resumed);
}

void UaBackend::close() {
    if (closed_) return;
    closed_ = true;
    watchTimer_.stop();
    retryTimer_.stop();
    reopening_.reset();
    // A session left behind by a lost connection is closed if the server can still be reached,
    // rather than kept by the server until it times out.
    if (lost_ && !announced_ && !session_.isNull() && !url_.isEmpty())
        UaOpening::closeSession(url_, session_, timeoutMs_);
    conn_->close();
}

// ---------------------------------------------------------------------------------------------
// Items.

OpcReading UaBackend::readingFor(const QString& itemID, const DataValue& d) {
    if (d.value.omitted > 0) {
        // Listed once until the item brings a value that fits again.
        if (!oversized_.contains(itemID)) {
            oversized_.insert(itemID);
            emit itemFailure(itemID, static_cast<qint32>(Status::BadEncodingLimitsExceeded),
                             leftOut(d.value));
        }
    } else if (!oversized_.isEmpty()) {
        oversized_.remove(itemID);
    }
    return readingOf(d);
}

// The reads an item's definition is made of: its data type, value rank and access level.
void UaBackend::writeDefinitionReads(UaWriter& w, const QVector<NodeId>& nodes) {
    w.f64(0);
    w.u32(3);
    w.arrayLength(nodes.size() * 3);
    for (const NodeId& n : nodes) {
        writeReadValueId(w, n, Attribute::DataType);
        writeReadValueId(w, n, Attribute::ValueRank);
        writeReadValueId(w, n, Attribute::AccessLevel);
    }
}

qsizetype UaBackend::definitionSize(const NodeId& node) {
    UaWriter w;
    writeDefinitionReads(w, {node});
    return w.buffer().size() - RequestOverhead;
}

void UaBackend::takeDefinitions(const QVector<NodeId>& nodes, UaReader& r, QHash<QString, OpcItemDefinition>* found) {
    QVector<DataValue> values;
    const qint32 n = r.arrayLength(1);
    for (qint32 i = 0; i < n; ++i) values << r.dataValue();
    if (values.size() != nodes.size() * 3) return;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        ItemInfo info;
        const QString key = nodes.at(i).toString();
        if (!infoOf(key, values.at(i * 3), values.at(i * 3 + 1), values.at(i * 3 + 2), &info)) continue;
        items_.insert(key, info);
        undefined_.remove(key);
        if (found) found->insert(key, info.def);
    }
}

void UaBackend::describeNodes(const QVector<NodeId>& nodes, qint64 deadline) {
    const auto sizeOf = [&](qsizetype i) { return definitionSize(nodes.at(i)); };
    qsizetype from = 0;
    while (from < nodes.size()) {
        // Past the deadline the rest stays undescribed: an item is described when it is added.
        if (!usable() || conn_->now() >= deadline) break;
        const qsizetype end = runEnd(UaOperation::Read, from, nodes.size(), sizeOf, 3);
        const QVector<NodeId> batch = nodes.mid(from, end - from);
        const quint32 status = conn_->call(
            Msg::ReadRequest, Msg::ReadResponse, [&](UaWriter& w) { writeDefinitionReads(w, batch); },
            [&](UaReader& r) { takeDefinitions(batch, r, nullptr); });
        if (tooManyOperations(status) && batch.size() > 1) {
            limits_.tooMany(UaOperation::Read, batch.size() * 3);
            continue;  // the same nodes, in smaller runs
        }
        from = end;
    }
}

void UaBackend::describeLater(const QVector<NodeId>& nodes,
                              std::function<void(const QHash<QString, OpcItemDefinition>&)> done) {
    if (!usable() || nodes.isEmpty()) return;
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::ReadRequest;
    batch->responseType = Msg::ReadResponse;
    batch->perElement = 3;
    batch->sizeOf = [nodes](qsizetype i) { return definitionSize(nodes.at(i)); };
    batch->write = [nodes](UaWriter& w, qsizetype from, qsizetype to) {
        writeDefinitionReads(w, nodes.mid(from, to - from));
    };
    batch->answered = [this, nodes, done](qsizetype from, qsizetype to, quint32, UaReader* r) {
        if (!r) return;  // not now: the next connection asks again
        QHash<QString, OpcItemDefinition> found;
        takeDefinitions(nodes.mid(from, to - from), *r, &found);
        if (!found.isEmpty()) done(found);
    };
    sendInRuns(batch, 0, nodes.size());
}

qsizetype UaBackend::runEnd(UaOperation op, qsizetype from, qsizetype to,
                            const std::function<qsizetype(qsizetype)>& sizeOf, int perElement) const {
    const qsizetype room = conn_->requestRoom();
    const qsizetype most = std::max<qsizetype>(1, limits_.most(op) / std::max(perElement, 1));
    qsizetype used = RequestOverhead, i = from;
    while (i < to && i - from < most) {
        const qsizetype size = sizeOf(i);
        if (i > from && used + size > room) break;
        used += size;
        ++i;
    }
    return i;
}

void UaBackend::sendInRuns(const std::shared_ptr<const UaBatch>& batch, qsizetype from, qsizetype to) {
    std::weak_ptr<int> alive = guard_;
    while (from < to) {
        const qsizetype end = runEnd(batch->operation, from, to, batch->sizeOf, batch->perElement);
        conn_->send(
            batch->requestType, batch->responseType, [&](UaWriter& w) { batch->write(w, from, end); },
            [this, alive, batch, from, end](quint32 status, UaReader* r) {
                if (alive.expired() || (batch->wanted && !batch->wanted())) return;
                if (!r && tooManyOperations(status) && end - from > 1 && usable()) {
                    limits_.tooMany(batch->operation, (end - from) * batch->perElement);
                    sendInRuns(batch, from, end);
                    return;
                }
                batch->answered(from, end, status, r);
            });
        from = end;
    }
}

void UaBackend::itemRefused(const QString& itemID, quint32 status) {
    if (refused_.contains(itemID)) return;
    refused_.insert(itemID);
    const QString text = (status & 0xFFFF0000u) == Status::BadNodeIdUnknown
                             ? QStringLiteral("Il server non conosce il nodo (%1)").arg(statusName(status))
                             : QStringLiteral("Il server non accetta l'item (%1)").arg(statusName(status));
    emit itemFailure(itemID, static_cast<qint32>(status), text);
}

void UaBackend::raiseFailure(quint32 status, const QString& what) const {
    if (status == Status::BadRequestTooLarge)
        raise(errorCode(status), QStringLiteral("La richiesta supera la dimensione dei messaggi che il server accetta (%1)")
                                     .arg(statusName(status)));
    raise(errorCode(status), what.isEmpty() ? statusName(status) : what);
}

bool UaBackend::infoOf(const QString& key, const DataValue& type, const DataValue& rank,
                       const DataValue& level, ItemInfo* out) {
    if (Status::isBad(type.status) || type.value.type != BuiltIn::NodeId || type.value.values.isEmpty())
        return false;
    try {
        const NodeId dataType = std::get<NodeId>(type.value.values.first());
        const OpcVariant r = toOpcVariant(rank.value);
        const OpcVariant l = toOpcVariant(level.value);
        const qint32 valueRank = r.isEmpty() ? -1 : static_cast<qint32>(r.toInt64());
        ItemInfo info;
        info.def.itemID = key;
        info.def.canonicalDataType = canonicalType(dataType, valueRank);
        info.def.accessRights = l.isEmpty() ? 1 : accessRights(static_cast<quint8>(l.toInt64()));
        info.builtIn = builtInOf(dataType);
        info.array = valueRank >= 0;
        *out = info;
        return true;
    } catch (const std::exception&) {
        return false;  // a rank or access level that is no number: not an item we can take
    }
}

bool UaBackend::lookup(const QString& itemID, ItemInfo* info, OpcReading* first) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return false;
    requireUsable();
    const QString key = node.toString();
    if (!items_.contains(key) || first) {
        // One read for what is missing: the definition and, when asked, the first value.
        QVector<DataValue> values;
        const bool needDef = !items_.contains(key);
        const quint32 status = conn_->call(
            Msg::ReadRequest, Msg::ReadResponse,
            [&](UaWriter& w) {
                w.f64(0);
                w.u32(2);
                w.arrayLength((needDef ? 3 : 0) + (first ? 1 : 0));
                if (first) writeReadValueId(w, node, Attribute::Value);
                if (needDef) {
                    writeReadValueId(w, node, Attribute::DataType);
                    writeReadValueId(w, node, Attribute::ValueRank);
                    writeReadValueId(w, node, Attribute::AccessLevel);
                }
            },
            [&](UaReader& r) {
                const qint32 n = r.arrayLength(1);
                for (qint32 i = 0; i < n; ++i) values << r.dataValue();
            });
        if (Status::isBad(status)) {
            requireUsable();
            raiseFailure(status, QString());
        }
        qsizetype at = 0;
        if (first) {
            if (values.size() <= at) return false;
            *first = readingFor(itemID, values.at(at++));
        }
        if (needDef) {
            ItemInfo i;
            if (values.size() < at + 3 ||
                !infoOf(key, values.at(at), values.at(at + 1), values.at(at + 2), &i))
                return false;
            items_.insert(key, i);
        }
    }
    *info = items_.value(key);
    info->def.itemID = itemID;
    return true;
}

bool UaBackend::findItem(const QString& itemID, OpcItemDefinition* definition) {
    ItemInfo info;
    if (!lookup(itemID, &info, nullptr)) return false;
    if (definition) *definition = info.def;
    return true;
}

void UaBackend::prepareItems(const QStringList& itemIDs) {
    if (!usable()) return;
    prepared_.clear();
    // Each node once: its value, data type, value rank and access level.
    QVector<NodeId> nodes;
    QStringList ids;
    QSet<QString> seen;
    for (const QString& id : itemIDs) {
        NodeId node;
        if (!NodeId::parse(id, &node) || seen.contains(node.toString())) continue;
        seen.insert(node.toString());
        nodes << node;
        ids << id;
    }
    const auto writeOne = [](UaWriter& w, const NodeId& n) {
        writeReadValueId(w, n, Attribute::Value);
        writeReadValueId(w, n, Attribute::DataType);
        writeReadValueId(w, n, Attribute::ValueRank);
        writeReadValueId(w, n, Attribute::AccessLevel);
    };
    // Elements answered, counted where the handlers can still reach it after this call has
    // returned (a late answer).
    auto answered = std::make_shared<qsizetype>(0);
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::ReadRequest;
    batch->responseType = Msg::ReadResponse;
    batch->perElement = 4;
    batch->sizeOf = [nodes, writeOne](qsizetype i) {
        UaWriter w;
        writeOne(w, nodes.at(i));
        return w.buffer().size();
    };
    batch->write = [nodes, writeOne](UaWriter& w, qsizetype from, qsizetype to) {
        w.f64(0);
        w.u32(2);
        w.arrayLength((to - from) * 4);
        for (qsizetype i = from; i < to; ++i) writeOne(w, nodes.at(i));
    };
    batch->answered = [this, nodes, ids, answered](qsizetype from, qsizetype to, quint32, UaReader* r) {
        *answered += to - from;
        if (!r) return;  // those items are asked for one by one
        QVector<DataValue> values;
        const qint32 n = r->arrayLength(1);
        for (qint32 i = 0; i < n; ++i) values << r->dataValue();
        if (values.size() != (to - from) * 4) return;
        for (qsizetype k = 0; k < to - from; ++k) {
            const QString key = nodes.at(from + k).toString();
            ItemInfo info;
            if (!infoOf(key, values.at(k * 4 + 1), values.at(k * 4 + 2), values.at(k * 4 + 3), &info)) {
                prepared_.insert(key, Prepared{false, {}});
                continue;
            }
            items_.insert(key, info);
            prepared_.insert(key, Prepared{true, readingFor(ids.at(from + k), values.at(k * 4))});
        }
    };
    sendInRuns(batch, 0, nodes.size());
    const qsizetype total = nodes.size();
    if (total > 0 && !conn_->wait([answered, total] { return *answered == total; })) prepared_.clear();
    // Kept for the additions that follow now, not for later ones.
    prepareExpiry_.start();
}

bool UaBackend::describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return false;
    if (reconnecting()) {
        // The server cannot be asked now: the item is taken, not connected, and learns what it is
        // when the server answers (as an item of a connection that was lost keeps what it knew).
        const QString key = node.toString();
        if (definition) {
            if (const auto known = items_.constFind(key); known != items_.cend()) {
                *definition = known->def;
            } else {
                *definition = OpcItemDefinition{};
                undefined_.insert(key);
            }
            definition->itemID = itemID;
        }
        if (first) *first = badReading(8);
        return true;
    }
    if (auto p = prepared_.find(node.toString()); p != prepared_.end()) {
        const Prepared prepared = *p;
        prepared_.erase(p);
        requireUsable();
        if (!prepared.known) return false;
        ItemInfo info = items_.value(node.toString());
        if (definition) *definition = info.def, definition->itemID = itemID;
        if (first) *first = prepared.first;
        return true;
    }
    // An item seen while browsing is known already: its first value comes with the subscription.
    if (items_.contains(node.toString())) {
        requireUsable();
        ItemInfo info = items_.value(node.toString());
        if (definition) *definition = info.def, definition->itemID = itemID;
        if (first) *first = badReading(0);
        return true;
    }
    ItemInfo info;
    if (!lookup(itemID, &info, first)) return false;
    if (definition) *definition = info.def;
    return true;
}

OpcReading UaBackend::read(const QString& itemID) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return badReading(4);
    if (!usable()) return badReading(8);
    OpcReading reading = badReading(8);
    const quint32 status = conn_->call(
        Msg::ReadRequest, Msg::ReadResponse,
        [&](UaWriter& w) {
            w.f64(0);
            w.u32(2);
            w.arrayLength(1);
            writeReadValueId(w, node, Attribute::Value);
        },
        [&](UaReader& r) {
            if (r.arrayLength(1) >= 1) reading = readingFor(itemID, r.dataValue());
        });
    if (Status::isBad(status)) return badReading(quality(status));
    return reading;
}

qint32 UaBackend::write(const QString& itemID, const OpcVariant& value) {
    ItemInfo info;
    try {
        if (!lookup(itemID, &info, nullptr)) return OpcErrors::OPC_E_UNKNOWNITEMID;
    } catch (const AppError& e) {
        return static_cast<qint32>(e.Number());
    }
    Variant v;
    qint32 code = 0;
    if (!fromOpcVariant(value, info.builtIn, info.array, &v, &code)) return code;
    NodeId node;
    NodeId::parse(itemID, &node);
    quint32 result = Status::Bad;
    const quint32 status = conn_->call(
        Msg::WriteRequest, Msg::WriteResponse,
        [&](UaWriter& w) {
            w.arrayLength(1);
            w.nodeId(node);
            w.u32(Attribute::Value);
            w.string(QString());
            DataValue d;
            d.hasValue = true;
            d.value = v;
            w.dataValue(d);
        },
        [&](UaReader& r) {
            if (r.arrayLength(4) >= 1) result = r.u32();
        });
    if (Status::isBad(status)) return usable() ? errorCode(status) : OpcErrors::CO_E_OBJNOTCONNECTED;
    return Status::isGood(result) ? 0 : errorCode(result);
}

// ---------------------------------------------------------------------------------------------
// Browsing.

// One position of the address space, as far as one deadline allows: a server that keeps handing
// out continuation points (or answers slowly) ends the browse with what it gave and one row in the
// error list, instead of holding the caller for as many rounds as it likes.
void UaBackend::browseNode(const NodeId& node, bool atRoot, Level* out) {
    const qint64 deadline = conn_->now() + timeoutMs_;
    Level level;
    QByteArray continuation;
    QVector<NodeId> variables;
    auto readResult = [&](UaReader& r) {
        const qint32 n = r.arrayLength(4);
        for (qint32 i = 0; i < n; ++i) {
            r.u32();  // status
            continuation = r.byteString();
            const qint32 refs = r.arrayLength(8);
            for (qint32 k = 0; k < refs; ++k) {
                const NodeId referenceType = r.nodeId();
                r.boolean();
                const NodeId target = r.expandedNodeId();
                const QualifiedName browseName = r.qualifiedName();
                const LocalizedText display = r.localizedText();
                const quint32 nodeClass = r.u32();
                r.expandedNodeId();
                if (referenceType.ns == 0 && referenceType.kind == NodeId::Numeric && referenceType.numeric == 46)
                    continue;  // properties describe their node, they are no items
                if (atRoot && target.ns == 0 && target.kind == NodeId::Numeric && target.numeric == Nodes::Server)
                    continue;  // the server's own diagnostics
                const QString name = display.text.isEmpty() ? browseName.name : display.text;
                if (name.isEmpty() || level.branchAt.contains(name) || level.leafAt.contains(name)) continue;
                if (nodeClass == 1) {
                    level.branchAt.insert(name, level.branchNames.size());
                    level.branchNames << name;
                    level.branchIds << target;
                } else if (nodeClass == 2) {
                    level.leafAt.insert(name, level.leafNames.size());
                    level.leafNames << name;
                    level.leafIds << target;
                    level.leafItemIDs << target.toString();
                    variables << target;
                }
            }
        }
        r.arrayLength(1);
    };
    quint32 status = conn_->call(
        Msg::BrowseRequest, Msg::BrowseResponse,
        [&](UaWriter& w) {
            w.nodeId(NodeId());  // view
            w.i64(0);
            w.u32(0);
            w.u32(0);  // references per node: the server's choice
            w.arrayLength(1);
            w.nodeId(node);
            w.u32(0);  // forward
            w.nodeId(NodeId::num(Nodes::HierarchicalReferences));
            w.boolean(true);
            w.u32(3);   // objects and variables
            w.u32(63);  // every field
        },
        readResult);
    bool cut = false;
    while (Status::isGood(status) && !continuation.isEmpty()) {
        if (conn_->now() >= deadline) {
            cut = true;
            break;
        }
        const QByteArray point = continuation;
        continuation.clear();
        status = conn_->call(
            Msg::BrowseNextRequest, Msg::BrowseNextResponse,
            [&](UaWriter& w) {
                w.boolean(false);
                w.arrayLength(1);
                w.byteString(point);
            },
            readResult);
    }
    if (Status::isBad(status)) {
        requireUsable();
        raise(errorCode(status), QStringLiteral("Il server non elenca i nodi di %1 (%2)")
                                     .arg(node.toString(), statusName(status)));
    }
    if (cut) {
        // The server may free what it keeps for the rest; nobody waits for its answer.
        const QByteArray point = continuation;
        conn_->send(
            Msg::BrowseNextRequest, Msg::BrowseNextResponse,
            [point](UaWriter& w) {
                w.boolean(true);  // release
                w.arrayLength(1);
                w.byteString(point);
            },
            [](quint32, UaReader*) {});
        emit itemFailure(node.toString(), static_cast<qint32>(Status::BadTimeout),
                         QStringLiteral("Elenco dei nodi incompleto: il server non lo ha finito in %1 s")
                             .arg(timeoutMs_ / 1000.0, 0, 'g', 3));
    }
    QVector<NodeId> unknown;
    for (const NodeId& n : variables)
        if (!items_.contains(n.toString())) unknown << n;
    describeNodes(unknown, deadline);
    *out = level;
}

const UaBackend::Level* UaBackend::level(const QStringList& position) {
    // A browser asks at one position many times running (the item ID of each of its leaves).
    if (lastLevel_ && position == lastPosition_) return lastLevel_;
    NodeId node = NodeId::num(Nodes::ObjectsFolder);
    QStringList path;
    for (qsizetype depth = 0; depth <= position.size(); ++depth) {
        const QString key = path.join(QChar(0x1f));
        auto it = levels_.find(key);
        if (it == levels_.end()) {
            requireUsable();
            Level l;
            browseNode(node, depth == 0, &l);
            it = levels_.emplace(key, std::move(l)).first;
        }
        if (depth == position.size()) {
            lastPosition_ = position;
            lastLevel_ = &it->second;
            return lastLevel_;
        }
        const qsizetype i = it->second.branchAt.value(position.at(depth), -1);
        if (i < 0) return nullptr;
        node = it->second.branchIds.at(i);
        path << position.at(depth);
    }
    return nullptr;
}

QStringList UaBackend::branches(const QStringList& position) {
    const Level* l = level(position);
    return l ? l->branchNames : QStringList();
}

QStringList UaBackend::leaves(const QStringList& position) {
    const Level* l = level(position);
    return l ? l->leafNames : QStringList();
}

QString UaBackend::itemIDOf(const QStringList& position, const QString& name) {
    const Level* l = level(position);
    if (!l) return QString();
    if (const qsizetype i = l->branchAt.value(name, -1); i >= 0) return l->branchIds.at(i).toString();
    if (const qsizetype i = l->leafAt.value(name, -1); i >= 0) return l->leafItemIDs.at(i);
    return QString();
}

bool UaBackend::hasBranch(const QStringList& position, const QString& name) {
    const Level* l = level(position);
    return l && l->branchAt.contains(name);
}

// ---------------------------------------------------------------------------------------------
// Subscriptions (UaSubscription.cpp).

std::unique_ptr<OpcSubscription> UaBackend::subscribe(OpcSubscriptionSink* sink, qint32 updateRate) {
    return std::make_unique<UaSubscription>(this, &subs_, sink, updateRate);
}
