/*
 * Runs one OPC UA client connection over TCP with the None security policy. open() resolves the
 * host, connects, exchanges HEL/ACK and opens a secure channel. After that, call() sends a request
 * and waits for it in place, while send() registers a handler that runs later. Each outstanding
 * request sits in pending_ under its request id, with its expected response type, handler and
 * deadline. onReadyRead feeds rx_ to processChunks(), handleMessage() joins chunks per request in
 * partial_, and dispatch() checks the response header before handing the body on. Any protocol
 * error, timeout or disconnect ends in fail(), which runs once and completes every pending handler
 * with BadConnectionClosed.
 */
#include "UaConnection.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QUrl>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

#include "UaMapping.h"

namespace ua {

namespace {
// The only policy URI sent. The OPN header pairs it with a null certificate and a null thumbprint.
const QString PolicyNone = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
constexpr quint32 ProtocolVersion = 0;
// Until the ACK is in, processChunks() accepts chunks of at most this size; after it,
// limits_.receiveBufferSize applies.
constexpr quint32 HandshakeLimit = 8192;      // largest Acknowledge or Error accepted
constexpr quint32 RequestedLifetime = 3600000; // secure channel token, ms
// 3 (type) + 1 (chunk) + 4 (size) + 4 (channel) + 4 (token) + 4 (sequence) + 4 (request id) = 24,
// which is taken off the chunk size to get the body room of each chunk.
constexpr quint32 SymmetricHeader = 24;        // header, channel, token, sequence, request id

// Held through shared_ptr by both the caller and the handler, so a handler that runs from fail()
// or close() writes to live memory.
struct CallState {
    bool done = false;
    quint32 status = 0;
};

// Host names are resolved on a thread of their own, so that a slow name server holds no caller past
// its deadline; a lookup nobody waits for any more ends by itself.
std::mutex resolverMutex;
// A function-local static, read and written only under resolverMutex. While it is empty,
// systemAddresses() is used.
UaConnection::HostResolver& resolverSlot() {
    static UaConnection::HostResolver resolver;
    return resolver;
}

// The system's addresses of a host, IPv4 first (servers often listen on IPv4 only).
QStringList systemAddresses(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A failed lookup gives an empty list, which resolveAndConnect() reports as an unknown host.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0) return {};
    QStringList v4, v6;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const QString text = QHostAddress(a->ai_addr).toString();
        if (text.isEmpty()) continue;
        QStringList& into = a->ai_family == AF_INET ? v4 : v6;
        // Each address is kept once per family, in the order getaddrinfo returned it.
        if (!into.contains(text)) into << text;
    }
    ::freeaddrinfo(list);
    return v4 + v6;
}

// Shared through shared_ptr by the waiting caller and the lookup thread, so whichever finishes
// last frees it. done and addresses are guarded by mutex.
struct HostLookup {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    QStringList addresses;
};

// Reads every field in wire order, since each length has to be consumed. A null out only reads
// past.
void readApplication(UaReader& r, ServerDescription* out) {
    ServerDescription d;
    d.applicationUri = r.string();
    r.string();  // product URI
    d.applicationName = r.localizedText().text;
    d.applicationType = r.i32();
    r.string();  // gateway server URI
    r.string();  // discovery profile URI
    // Each URL takes at least its 4-byte length.
    const qint32 n = r.arrayLength(4);
    for (qint32 i = 0; i < n; ++i) d.discoveryUrls << r.string();
    if (out) *out = d;
}

void writeApplication(UaWriter& w) {
    w.string(QStringLiteral("urn:vantrel:client"));
    w.string(QStringLiteral("urn:vantrel"));
    w.localizedText(LocalizedText{QString(), QStringLiteral("Vantrel")});
    // Application type 1; the gateway and discovery profile URIs are null, and so is the discovery
    // URL array (-1).
    w.u32(1);  // client
    w.string(QString());
    w.string(QString());
    w.arrayLength(-1);
}

// Keeps the URL, security mode, policy and, for each token, its policy id, type and policy. The
// other fields are read and dropped in order.
Endpoint readEndpoint(UaReader& r) {
    Endpoint e;
    e.url = r.string();
    readApplication(r, nullptr);
    r.byteString();  // server certificate
    e.securityMode = r.i32();
    e.securityPolicyUri = r.string();
    const qint32 n = r.arrayLength(4);
    for (qint32 i = 0; i < n; ++i) {
        Endpoint::Token t;
        t.policyId = r.string();
        t.tokenType = r.i32();
        r.string();  // issued token type
        r.string();  // issuer endpoint URL
        t.securityPolicyUri = r.string();
        e.tokens << t;
    }
    r.string();  // transport profile
    r.u8();      // security level
    return e;
}
}  // namespace

UaConnection::UaConnection(int timeoutMs, Limits limits, QObject* parent)
    : QObject(parent), timeoutMs_(timeoutMs), limits_(limits) {
    // Every deadline in this class is milliseconds on clock_.
    clock_.start();
    // Children, so that they move with the connection to another thread.
    deadlineTimer_.setParent(this);
    renewTimer_.setParent(this);
    completionTimer_.setParent(this);
    // A single-shot 0 ms interval runs queued completions on the next turn of the event loop.
    completionTimer_.setSingleShot(true);
    completionTimer_.setInterval(0);
    connect(&completionTimer_, &QTimer::timeout, this, &UaConnection::deliverCompletions);
    // Overdue requests are found within about 200 ms.
    deadlineTimer_.setInterval(200);
    connect(&deadlineTimer_, &QTimer::timeout, this, &UaConnection::checkDeadlines);
    renewTimer_.setSingleShot(true);
    connect(&renewTimer_, &QTimer::timeout, this, &UaConnection::renewChannel);
}

UaConnection::~UaConnection() {
    // Set first, so the disconnected signal that abort() may raise does not call fail() and emit
    // lost.
    closing_ = true;
    if (socket_) socket_->abort();
}

bool UaConnection::open(const QString& endpointUrl, QString* error) {
    url_ = endpointUrl;
    const QUrl url(endpointUrl);
    // Only opc.tcp URLs with a host are taken; the port defaults to 4840. failed_ and closing_
    // make later calls refuse and keep lost from being emitted.
    if (url.scheme() != QStringLiteral("opc.tcp") || url.host().isEmpty()) {
        if (error) *error = QStringLiteral("Indirizzo del server non valido: %1").arg(endpointUrl);
        serverError_ = Status::BadTcpEndpointUrlInvalid;
        failed_ = true;
        closing_ = true;
        return false;
    }
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::readyRead, this, &UaConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &UaConnection::onDisconnected);
    // One deadline covers name resolution, connecting, HEL and the channel open.
    const qint64 deadline = until(timeoutMs_);
    if (!resolveAndConnect(url.host(), static_cast<quint16>(url.port(4840)), deadline, error)) {
        failed_ = true;
        closing_ = true;
        socket_->abort();
        return false;
    }
    tcpConnected_ = true;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A few chunks at a time: a large message is taken in slices, with the event loop's turn between
    // them, instead of whole into the socket's buffer, then into rx_, and only then into its parts.
    socket_->setReadBufferSize(4 * static_cast<qint64>(limits_.receiveBufferSize));

    // "HELF" plus a size placeholder, patched at offset 4 once the URL is in. For a 16-byte URL
    // the size is 8 + 20 + 4 + 16 = 48.
    UaWriter hello;
    hello.buffer().append("HELF", 4);
    hello.u32(0);
    hello.u32(ProtocolVersion);
    hello.u32(limits_.receiveBufferSize);
    hello.u32(limits_.receiveBufferSize);  // our send buffer
    hello.u32(limits_.maxMessageSize);
    hello.u32(limits_.maxChunkCount);
    hello.string(endpointUrl);
    hello.patchU32(4, static_cast<quint32>(hello.buffer().size()));
    socket_->write(hello.buffer());
    socket_->flush();
    // acknowledged_ is set by handleAcknowledge(), reached from processChunks() while
    // waitForReadyRead() raises readyRead. failed_ covers an ERR answer instead of an ACK.
    if (!waitUntil([this] { return acknowledged_; }, deadline) || failed_) {
        if (error) *error = failed_ ? failure_ : QStringLiteral("Il server non risponde all'apertura della connessione");
        fail(failure_.isEmpty() ? QStringLiteral("Il server non risponde all'apertura della connessione") : failure_);
        return false;
    }

    // Registered before sending, so the OPN answer finds its request id. The handler reads the
    // channel id, token id and lifetime that every later chunk and the renewal need.
    auto st = std::make_shared<CallState>();
    const quint32 id = nextRequestId();
    pending_[id] = Pending{Msg::OpenSecureChannelResponse, [this, st](quint32 status, UaReader* r) {
                               if (r) {
                                   r->u32();  // server protocol version
                                   channelId_ = r->u32();
                                   tokenId_ = r->u32();
                                   r->dateTime();
                                   lifetimeMs_ = r->u32();
                                   r->byteString();  // server nonce
                               }
                               st->status = status;
                               st->done = true;
                           },
                           deadline};
    // Request type 0 issues a new token; renewChannel() sends 1 to renew it.
    sendOpen(0, id);
    if (!waitUntil([st] { return st->done; }, deadline) || Status::isBad(st->status)) {
        const QString reason = failed_ ? failure_
                               : st->done ? QStringLiteral("Il server ha rifiutato il canale (%1)").arg(statusName(st->status))
                                          : QStringLiteral("Il server non risponde all'apertura del canale");
        if (error) *error = reason;
        closing_ = true;
        fail(reason);
        return false;
    }
    open_ = true;
    // Renews at three quarters of the lifetime, capped at one hour so the int fits: a lifetime of
    // 3600000 ms gives 2700000 ms.
    if (lifetimeMs_ > 0) renewTimer_.start(static_cast<int>(std::min<quint64>(lifetimeMs_ * 3ull / 4, 3600000)));
    return true;
}

void UaConnection::setHostResolver(HostResolver resolver) {
    // Process-wide: it applies to every connection that resolves a name afterwards.
    std::lock_guard lock(resolverMutex);
    resolverSlot() = std::move(resolver);
}

bool UaConnection::resolveAndConnect(const QString& host, quint16 port, qint64 deadline, QString* error) {
    QStringList addresses;
    // A literal address skips the lookup.
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses << host;
    } else {
        HostResolver resolver;
        {
            std::lock_guard lock(resolverMutex);
            resolver = resolverSlot();
        }
        auto lookup = std::make_shared<HostLookup>();
        // Detached; it holds its own copies of the resolver and host and shares lookup, so it may
        // outlive this call and the connection.
        std::thread([lookup, resolver, host] {
            QStringList found = resolver ? QStringList(resolver(host)) : systemAddresses(host);
            // Empty entries from a resolver are dropped so they are never tried as addresses.
            found.removeAll(QString());
            std::lock_guard lock(lookup->mutex);
            lookup->addresses = found;
            lookup->done = true;
            lookup->ended.notify_all();
        }).detach();
        std::unique_lock lock(lookup->mutex);
        // Waits in slices of at most 100 ms so cancelled() and the deadline are checked regularly.
        // The loop also absorbs spurious wakeups.
        while (!lookup->done) {
            const qint64 left = deadline - clock_.elapsed();
            if (left <= 0 || cancelled()) break;
            lookup->ended.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(left, 100)));
        }
        if (!lookup->done) {
            if (error)
                *error = QStringLiteral("Il nome del computer \"%1\" non si risolve entro %2 s")
                             .arg(host)
                             .arg(timeoutMs_ / 1000.0, 0, 'g', 3);
            return false;
        }
        addresses = lookup->addresses;
        if (addresses.isEmpty()) {
            if (error) *error = QStringLiteral("Computer \"%1\" sconosciuto").arg(host);
            return false;
        }
    }
    QString why;
    // Addresses are tried in order, each with whatever time is left and at least 1 ms. Only the
    // last error text is reported.
    for (const QString& a : addresses) {
        const qint64 left = deadline - clock_.elapsed();
        if (left <= 0 || cancelled()) break;
        socket_->connectToHost(QHostAddress(a), port);
        if (socket_->waitForConnected(static_cast<int>(std::max<qint64>(left, 1)))) return true;
        why = socket_->errorString();
        // Resets the socket for the next attempt.
        socket_->abort();
    }
    if (error)
        *error = QStringLiteral("Impossibile raggiungere il server %1:%2 (%3)")
                     .arg(host)
                     .arg(port)
                     .arg(why.isEmpty() ? QStringLiteral("tempo scaduto") : why);
    return false;
}

bool UaConnection::createSession(const QString& anonymousPolicyId, QString* error, quint32* refusal) {
    QByteArray nonce(32, '\0');
    // A 32-byte client nonce drawn from the global generator.
    for (char& c : nonce) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    NodeId token;
    quint32 status = call(
        Msg::CreateSessionRequest, Msg::CreateSessionResponse,
        [&](UaWriter& w) {
            writeApplication(w);
            w.string(QString());  // server URI
            w.string(url_);
            w.string(QStringLiteral("Vantrel"));
            w.byteString(nonce);
            w.byteString(QByteArray(), true);  // client certificate
            // Requested session timeout; the server's revised value lands in sessionTimeoutMs_.
            w.f64(600000.0);                   // session timeout, ms
            w.u32(limits_.maxMessageSize);
        },
        [&](UaReader& r) {
            r.nodeId();  // session id
            // The second node id is the authentication token, which writeRequestHeader() puts into
            // every request after activation.
            token = r.nodeId();
            sessionTimeoutMs_ = r.f64();
        });
    if (Status::isBad(status)) {
        if (error) *error = QStringLiteral("Il server ha rifiutato la sessione (%1)").arg(statusName(status));
        // A refusal of 0 means the connection itself failed, not a server refusal.
        if (refusal) *refusal = failed_ ? 0 : status;
        return false;
    }
    if (!activateSession(token, anonymousPolicyId, &status)) {
        if (error) *error = QStringLiteral("Il server ha rifiutato l'accesso anonimo (%1)").arg(statusName(status));
        if (refusal) *refusal = status;
        return false;
    }
    return true;
}

bool UaConnection::activateSession(const NodeId& token, const QString& anonymousPolicyId, quint32* refusal) {
    // Set before the call so the activate request header carries it; cleared again on failure.
    authToken_ = token;
    const quint32 status = call(
        Msg::ActivateSessionRequest, Msg::ActivateSessionResponse,
        [&](UaWriter& w) {
            w.string(QString());  // client signature: algorithm, signature
            w.byteString(QByteArray(), true);
            w.arrayLength(0);  // client software certificates
            w.arrayLength(0);  // locale ids
            UaWriter tokenBody;
            tokenBody.string(anonymousPolicyId);
            // The identity token is an extension object with a binary body holding only the policy
            // id string.
            w.extensionObject(ExtensionObject{NodeId::num(Msg::AnonymousIdentityToken), 1, tokenBody.buffer()});
            w.string(QString());  // user token signature
            w.byteString(QByteArray(), true);
        },
        nullptr);
    if (Status::isBad(status)) {
        if (refusal) *refusal = failed_ ? 0 : status;
        authToken_ = NodeId();
        session_ = false;
        return false;
    }
    session_ = true;
    return true;
}

quint32 UaConnection::closeSession(const NodeId& token, bool deleteSubscriptions) {
    // Swaps in the given token so this request speaks for that session, then puts the connection's
    // own token back.
    const NodeId own = std::exchange(authToken_, token);
    const quint32 status = call(
        Msg::CloseSessionRequest, Msg::CloseSessionResponse, [&](UaWriter& w) { w.boolean(deleteSubscriptions); },
        nullptr);
    authToken_ = own;
    return status;
}

bool UaConnection::getEndpoints(QVector<Endpoint>* endpoints, QString* error) {
    QVector<Endpoint> list;
    if (!askForList(Msg::GetEndpointsRequest, Msg::GetEndpointsResponse, [&](UaReader& r) { list << readEndpoint(r); },
                    QStringLiteral("Il server non elenca i suoi endpoint (%1)"), error))
        return false;
    *endpoints = list;
    return true;
}

bool UaConnection::findServers(QVector<ServerDescription>* servers, QString* error) {
    QVector<ServerDescription> list;
    if (!askForList(
            Msg::FindServersRequest, Msg::FindServersResponse,
            [&](UaReader& r) {
                ServerDescription d;
                readApplication(r, &d);
                list << d;
            },
            QStringLiteral("Il server di discovery non risponde (%1)"), error))
        return false;
    *servers = list;
    return true;
}

bool UaConnection::askForList(quint32 requestType, quint32 responseType, const std::function<void(UaReader&)>& readOne,
                              const QString& refused, QString* error) {
    const quint32 status = call(
        requestType, responseType,
        [&](UaWriter& w) {
            // The same request body serves both services: the endpoint URL and then two null
            // arrays.
            w.string(url_);
            w.arrayLength(-1);
            w.arrayLength(-1);
        },
        [&](UaReader& r) {
            // Each listed element takes at least 8 bytes, which bounds the count against what is
            // left.
            const qint32 n = r.arrayLength(8);
            for (qint32 i = 0; i < n; ++i) readOne(r);
        });
    if (Status::isBad(status)) {
        // Once the connection has failed, its own reason is reported instead of the status.
        if (error) *error = failed_ ? failure_ : refused.arg(statusName(status));
        return false;
    }
    return true;
}

void UaConnection::writeRequestHeader(UaWriter& w, quint32 handle, quint32 timeoutHint) const {
    w.nodeId(authToken_);
    w.dateTime(QDateTime::currentDateTimeUtc());
    // The request handle is the request id.
    w.u32(handle);
    w.u32(0);             // return diagnostics
    w.string(QString());  // audit entry id
    w.u32(timeoutHint);
    w.nullExtensionObject();
}

quint32 UaConnection::call(quint32 requestType, quint32 responseType, const BodyWriter& body,
                           const std::function<void(UaReader&)>& onResponse) {
    // Refused unless isOpen() is true or the handshake has been acknowledged without failure, so
    // open() can itself use call() paths before open_ is set.
    if (!isOpen() && !(acknowledged_ && !failed_)) return Status::BadServerNotConnected;
    auto st = std::make_shared<CallState>();
    const qint64 deadline = until(timeoutMs_);
    // On every early return the pending_ entry is gone or already completed, so onResponse, which
    // captures the caller's locals, never runs after call() returns.
    Handler h = [st, onResponse](quint32 status, UaReader* r) {
        if (r && onResponse) onResponse(*r);
        st->status = status;
        st->done = true;
    };
    const quint32 id = nextRequestId();
    UaWriter w;
    w.nodeId(NodeId::num(requestType));
    writeRequestHeader(w, id, static_cast<quint32>(timeoutMs_));
    body(w);
    // Registered before sending so the answer finds it; removed again if the send fails.
    pending_[id] = Pending{responseType, std::move(h), deadline};
    if (const quint32 sent = sendMessage("MSG", id, w.buffer()); sent != Status::Good) {
        pending_.erase(id);
        // BadRequestTooLarge is returned before any byte is written, so the connection is kept.
        if (sent == Status::BadRequestTooLarge) return sent;  // refused before it left: the connection stays
        if (!failed_) fail(QStringLiteral("Il server ha chiuso la connessione"));
        return Status::BadConnectionClosed;
    }
    if (failed_) return Status::BadConnectionClosed;
    waitUntil([st, this] { return st->done || failed_; }, deadline);
    if (st->done) return st->status;
    if (failed_) return Status::BadConnectionClosed;
    // A timeout or cancel ends the whole connection, and fail() completes every other pending
    // request with BadConnectionClosed.
    pending_.erase(id);
    fail(cancelled() ? QStringLiteral("Connessione annullata")
                     : QStringLiteral("Il server non risponde da %1 s").arg(timeoutMs_ / 1000.0, 0, 'g', 3));
    return Status::BadTimeout;
}

// Asynchronous: the handler runs from dispatch(), fail(), close() or a queued completion, never
// inside send() itself. waitMs sets the local deadline (timeoutMs_ when 0 or less), and
// timeoutHint is what the server is told.
void UaConnection::send(quint32 requestType, quint32 responseType, const BodyWriter& body, Handler handler,
                        qint64 waitMs, quint32 timeoutHint) {
    if (!isOpen()) {
        completeLater(std::move(handler), Status::BadServerNotConnected);
        return;
    }
    const quint32 id = nextRequestId();
    UaWriter w;
    w.nodeId(NodeId::num(requestType));
    writeRequestHeader(w, id, timeoutHint);
    body(w);
    pending_[id] = Pending{responseType, std::move(handler), clock_.elapsed() + (waitMs > 0 ? waitMs : timeoutMs_)};
    // Started so checkDeadlines() watches this request.
    if (!deadlineTimer_.isActive()) deadlineTimer_.start();
    if (const quint32 sent = sendMessage("MSG", id, w.buffer()); sent != Status::Good) {
        // Taken out before the connection may fail, so that the handler never runs inside send().
        auto it = pending_.find(id);
        if (it != pending_.end()) {
            completeLater(std::move(it->second.handler), sent);
            pending_.erase(it);
        }
        if (sent != Status::BadRequestTooLarge && !failed_) fail(QStringLiteral("Il server ha chiuso la connessione"));
    }
}

// Queued completions run on the next event loop turn, or earlier from waitUntil() before it
// blocks.
void UaConnection::completeLater(Handler handler, quint32 status) {
    completions_.emplace_back(std::move(handler), status);
    if (!completionTimer_.isActive()) completionTimer_.start();
}

void UaConnection::deliverCompletions() {
    completionTimer_.stop();
    while (!completions_.empty()) {
        // Taken in batches, so completions queued by a handler are delivered in the same call.
        // Exceptions from a handler are dropped so the others still run.
        auto ready = std::exchange(completions_, {});
        for (auto& [handler, status] : ready) {
            try {
                handler(status, nullptr);
            } catch (const std::exception&) {
            }
        }
    }
}

// The largest body a request can carry: the smallest of the int32 range, the server's message size
// and the server's chunk count times each chunk's room, less a request header. For example, 4
// chunks of 65536 give 4 × 65512 = 262048, before the header is taken off.
qsizetype UaConnection::requestRoom() const {
    qint64 limit = std::numeric_limits<qint32>::max();
    if (sendMaxMessage_) limit = std::min<qint64>(limit, sendMaxMessage_);
    if (sendMaxChunks_) limit = std::min<qint64>(limit, qint64(sendMaxChunks_) * (sendChunkSize_ - SymmetricHeader));
    UaWriter header;
    // A numeric type id that needs the same four-byte form real request ids take, measured with
    // the current authToken_.
    header.nodeId(NodeId::num(999));
    writeRequestHeader(header, 0, 0);
    return static_cast<qsizetype>(std::max<qint64>(limit - header.buffer().size(), 0));
}

void UaConnection::sendOpen(quint32 requestType, quint32 requestId) {
    UaWriter body;
    body.nodeId(NodeId::num(Msg::OpenSecureChannelRequest));
    writeRequestHeader(body, requestId, static_cast<quint32>(timeoutMs_));
    body.u32(ProtocolVersion);
    body.u32(requestType);
    body.u32(1);  // security mode None
    // An empty client nonce, and mode 1 (None) above; the requested lifetime is RequestedLifetime.
    body.byteString(QByteArray());
    body.u32(RequestedLifetime);

    UaWriter w;
    // Always one final chunk, with the asymmetric header; sequence_ is shared with the MSG chunks.
    w.buffer().append("OPNF", 4);
    w.u32(0);
    w.u32(channelId_);
    w.string(PolicyNone);
    w.byteString(QByteArray(), true);
    w.byteString(QByteArray(), true);
    w.u32(++sequence_);
    w.u32(requestId);
    w.buffer().append(body.buffer());
    w.patchU32(4, static_cast<quint32>(w.buffer().size()));
    socket_->write(w.buffer());
    socket_->flush();
}

quint32 UaConnection::sendMessage(const char* type, quint32 requestId, const QByteArray& body) {
    // A socket the peer has already closed (found out by an earlier write) takes nothing more.
    if (!socket_ || failed_ || !socket_->isOpen()) return Status::BadConnectionClosed;
    // For example, a chunk size of 8192 gives room 8168, so a 20000-byte body goes out as three
    // chunks of 8168, 8168 and 3664. The last is 'F' and the others 'C'.
    const qsizetype room = static_cast<qsizetype>(sendChunkSize_) - SymmetricHeader;
    const qsizetype chunks = std::max<qsizetype>(1, (body.size() + room - 1) / room);
    // Both limits are checked before any byte is written. An empty body still makes one chunk.
    if ((sendMaxChunks_ && chunks > sendMaxChunks_) || (sendMaxMessage_ && body.size() > sendMaxMessage_))
        return Status::BadRequestTooLarge;  // nothing was written: the connection stays
    QByteArray out;
    out.reserve(body.size() + chunks * SymmetricHeader);
    for (qsizetype i = 0; i < chunks; ++i) {
        const QByteArray part = body.mid(i * room, room);
        UaWriter w;
        w.buffer().append(type, 3);
        w.u8(i + 1 == chunks ? 'F' : 'C');
        w.u32(static_cast<quint32>(part.size() + SymmetricHeader));
        w.u32(channelId_);
        w.u32(tokenId_);
        // Every chunk gets its own sequence number but shares requestId, which is how the receiver
        // joins them.
        w.u32(++sequence_);
        w.u32(requestId);
        out.append(w.buffer());
        out.append(part);
    }
    // The whole message is written at once, so chunks of different requests never interleave.
    socket_->write(out);
    socket_->flush();
    return Status::Good;
}

bool UaConnection::waitUntil(const std::function<bool()>& done, qint64 deadline) {
    for (;;) {
        // Completions are delivered first, so a condition they set is seen at once.
        if (!completions_.empty()) deliverCompletions();
        if (done()) return true;
        // Once the connection is gone, no more can arrive, so the condition's current value is the
        // answer.
        if (failed_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) return done();
        const qint64 left = deadline - clock_.elapsed();
        if (left <= 0 || cancelled()) return false;
        // Reading happens through the readyRead signal raised inside this wait. 100 ms slices keep
        // cancelled() and the deadline checked.
        socket_->waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
    }
    return true;
}

void UaConnection::suspendTimers() {
    // Remembers the renewal time left (-1 for none), so resumeTimers() restarts it with only the
    // remainder.
    renewLeftMs_ = renewTimer_.isActive() ? std::max(renewTimer_.remainingTime(), 0) : -1;
    renewTimer_.stop();
    deadlineTimer_.stop();
    completionTimer_.stop();
}

void UaConnection::resumeTimers() {
    if (renewLeftMs_ >= 0 && isOpen()) renewTimer_.start(renewLeftMs_);
    renewLeftMs_ = -1;
    // Timers come back only when there is something for them to do.
    if (!pending_.empty()) deadlineTimer_.start();
    if (!completions_.empty()) completionTimer_.start();
}

qint64 UaConnection::until(qint64 timeoutMs) const {
    const qint64 now = clock_.elapsed();
    const qint64 own = now + timeoutMs;
    // Example: now 5000, timeoutMs 10000 and deadline_ with 3000 left give 8000.
    return deadline_.isForever() ? own : std::min(own, now + deadline_.remainingTime());
}

bool UaConnection::wait(const std::function<bool()>& done) {
    waitUntil([&] { return done() || failed_; }, until(timeoutMs_));
    if (done()) return true;
    // A condition that never comes true ends the connection.
    if (!failed_) fail(QStringLiteral("Il server non risponde da %1 s").arg(timeoutMs_ / 1000.0, 0, 'g', 3));
    return false;
}

void UaConnection::onReadyRead() {
    if (!socket_ || failed_) return;
    // Whole chunks are consumed, and a partial tail stays in rx_ for the next read.
    rx_.append(socket_->readAll());
    processChunks();
}

void UaConnection::onDisconnected() {
    // Only an unexpected disconnect fails the connection; close() sets closing_ first.
    if (!closing_) fail(QStringLiteral("Il server ha chiuso la connessione"));
}

void UaConnection::processChunks() {
    // Chunks are taken from rxAt_ on, and what was taken leaves the buffer once, when the call ends:
    // many chunks at a time (a large message) would otherwise move the rest of the buffer once per
    // chunk. A handler that waits for an answer of its own (a nested call) reads on from rxAt_.
    const auto done = qScopeGuard([this] {
        rx_.remove(0, std::min(rxAt_, rx_.size()));
        rxAt_ = 0;
    });
    try {
        // Eight bytes are enough to read the type and size of the next chunk.
        while (!failed_ && rx_.size() - rxAt_ >= 8) {
            UaReader h(rx_, rxAt_ + 4);
            const quint32 size = h.u32();
            const QByteArray type = rx_.mid(rxAt_, 3);
            if (type != "ACK" && type != "ERR" && type != "MSG" && type != "OPN") {
                fail(QStringLiteral("Il server ha inviato un messaggio non valido"));
                return;
            }
            const quint32 limit = acknowledged_ ? limits_.receiveBufferSize : HandshakeLimit;
            // A size too small for its own header, or over the limit, is rejected before its bytes
            // are waited for, so an advertised size cannot make rx_ grow to match it.
            if (size < 8 || size > limit) {
                fail(QStringLiteral("Il server ha inviato un messaggio di %1 byte, oltre il limite di %2").arg(size).arg(limit));
                return;
            }
            // An incomplete chunk waits for more data; the guard still removes what was taken.
            if (rx_.size() - rxAt_ < static_cast<qsizetype>(size)) return;
            const QByteArray chunk = rx_.mid(rxAt_, size);
            // Advanced before handling, so a nested call inside a handler continues after this
            // chunk and never takes it again.
            rxAt_ += size;
            const char chunkType = chunk.at(3);
            // A second ACK, an MSG before the channel is open, or an OPN before the ACK all fall
            // through to the failure below.
            if (type == "ACK" && !acknowledged_) {
                UaReader r(chunk, 8);
                handleAcknowledge(r, chunkType);
            } else if (type == "ERR") {
                UaReader r(chunk, 8);
                const quint32 code = r.u32();
                const QString reason = r.string();
                serverError_ = code;
                fail(QStringLiteral("Il server ha interrotto la connessione: %1 (%2)")
                         .arg(reason.isEmpty() ? statusName(code) : reason, statusName(code)));
            } else if (type == "MSG" && open_) {
                handleMessage(chunk, false);
            } else if (type == "OPN" && acknowledged_) {
                handleMessage(chunk, true);
            } else {
                fail(QStringLiteral("Il server ha inviato un messaggio non valido (tipo \"%1\")")
                         .arg(QString::fromLatin1(type.toHex())));
            }
        }
    } catch (const std::exception& e) {
        fail(QStringLiteral("Il server ha inviato un messaggio non valido (%1)").arg(QString::fromUtf8(e.what())));
    }
}

void UaConnection::handleAcknowledge(UaReader& r, char chunkType) {
    // The Acknowledge must be one final chunk.
    if (chunkType != 'F') throw UaDecodeError("acknowledge in parts");
    r.u32();  // protocol version
    const quint32 serverReceive = r.u32();
    r.u32();  // server send buffer: what we accept is our own limit
    sendMaxMessage_ = r.u32();
    sendMaxChunks_ = r.u32();
    if (serverReceive < 8192) throw UaDecodeError("receive buffer below 8192 bytes");
    // The server's receive buffer becomes our chunk size, capped at 1 MiB; 65536 gives chunks
    // carrying 65512 body bytes. The server's message size and chunk count, where nonzero, bound
    // what sendMessage() sends.
    sendChunkSize_ = std::min<quint32>(serverReceive, 1u << 20);
    acknowledged_ = true;
}

void UaConnection::handleMessage(const QByteArray& chunk, bool openResponse) {
    UaReader r(chunk, 8);
    // An OPN carries the asymmetric header and an MSG the token id; both are followed by sequence
    // number and request id.
    const quint32 channel = r.u32();
    if (openResponse) {
        r.string();      // security policy
        r.byteString();  // sender certificate
        r.byteString();  // receiver thumbprint
    } else {
        r.u32();  // token id
    }
    // Before the first open answer, channelId_ is 0 and any channel is accepted.
    if (channelId_ != 0 && channel != channelId_) throw UaDecodeError("message for another secure channel");
    r.u32();  // sequence number
    const quint32 requestId = r.u32();
    const char chunkType = chunk.at(3);
    const qsizetype payload = r.position();
    // A chunk for an id no longer in pending_, such as one given up by call(), ends the
    // connection.
    if (pending_.find(requestId) == pending_.end()) throw UaDecodeError("response to no request");
    // An abort chunk carries an error code. Partial data for the request is dropped, and the
    // handler gets that code, or plain Bad when the code is not bad.
    if (chunkType == 'A') {
        UaReader a(chunk, payload);
        const quint32 code = a.u32();
        if (auto p = partial_.find(requestId); p != partial_.end()) {
            partialBytes_ -= p->second.data.size();
            partial_.erase(p);
        }
        Pending pend = std::move(pending_[requestId]);
        pending_.erase(requestId);
        pend.handler(Status::isBad(code) ? code : Status::Bad, nullptr);
        return;
    }
    if (chunkType != 'C' && chunkType != 'F') throw UaDecodeError("unknown chunk type");
    // Bodies are joined per request id. partialBytes_ counts everything buffered across all
    // requests, and the limits are checked after each chunk.
    Partial& part = partial_[requestId];
    ++part.chunks;
    part.data.append(chunk.constData() + payload, chunk.size() - payload);
    partialBytes_ += chunk.size() - payload;
    if (part.chunks > limits_.maxChunkCount) {
        fail(QStringLiteral("Il server ha inviato un messaggio in più di %1 parti").arg(limits_.maxChunkCount));
        return;
    }
    if (partialBytes_ > static_cast<qint64>(limits_.maxMessageSize)) {
        fail(QStringLiteral("Il server ha inviato un messaggio di oltre %1 byte").arg(limits_.maxMessageSize));
        return;
    }
    if (chunkType == 'F') {
        QByteArray message = std::move(part.data);
        partialBytes_ -= message.size();
        partial_.erase(requestId);
        // The final chunk hands the joined body on.
        dispatch(requestId, message);
    }
}

void UaConnection::dispatch(quint32 requestId, const QByteArray& message) {
    auto it = pending_.find(requestId);
    if (it == pending_.end()) throw UaDecodeError("response to no request");
    // Removed before the handler runs, so the handler may send new requests and a throw leaves no
    // stale entry.
    Pending p = std::move(it->second);
    pending_.erase(it);
    if (pending_.empty()) deadlineTimer_.stop();
    ++answered_;
    UaReader r(message);
    // Reads the response header in wire order: type id, timestamp, handle, service result,
    // diagnostics, string table and additional header.
    const NodeId type = r.nodeId();
    r.dateTime();
    r.u32();  // request handle
    const quint32 status = r.u32();
    r.skipDiagnosticInfo();
    const qint32 strings = r.arrayLength(4);
    for (qint32 i = 0; i < strings; ++i) r.string();
    r.extensionObject();
    if (type.ns == 0 && type.kind == NodeId::Numeric && type.numeric == Msg::ServiceFault) {
        // A ServiceFault ends the request with its result, or Bad when that is not bad.
        p.handler(Status::isBad(status) ? status : Status::Bad, nullptr);
        return;
    }
    if (type.ns != 0 || type.kind != NodeId::Numeric || type.numeric != p.responseType) {
        // Complete the caller first, then end the connection: the message is no answer we know.
        fail(QStringLiteral("Il server ha risposto con un tipo di messaggio sconosciuto (%1)").arg(type.toString()));
        p.handler(Status::BadUnknownResponse, nullptr);
        return;
    }
    if (Status::isBad(status)) {
        p.handler(status, nullptr);
        return;
    }
    // The reader stands at the start of the response body.
    p.handler(status, &r);
}

void UaConnection::checkDeadlines() {
    const qint64 now = clock_.elapsed();
    for (const auto& [id, p] : pending_) {
        // Any overdue request fails the whole connection, not only that request.
        if (p.deadline < now) {
            fail(QStringLiteral("Il server non risponde"));
            return;
        }
    }
    if (pending_.empty()) deadlineTimer_.stop();
}

// Sends an OPN renewal on the same channel. The handler takes the new token id and lifetime and
// schedules the next renewal. A missing or bad answer schedules nothing, and the deadline timer
// catches a silent server.
void UaConnection::renewChannel() {
    if (!isOpen()) return;
    const quint32 id = nextRequestId();
    pending_[id] = Pending{Msg::OpenSecureChannelResponse,
                           [this](quint32 status, UaReader* r) {
                               if (!r || Status::isBad(status)) return;
                               r->u32();
                               r->u32();
                               tokenId_ = r->u32();
                               r->dateTime();
                               lifetimeMs_ = r->u32();
                               if (lifetimeMs_ > 0)
                                   renewTimer_.start(static_cast<int>(std::min<quint64>(lifetimeMs_ * 3ull / 4, 3600000)));
                           },
                           clock_.elapsed() + timeoutMs_};
    if (!deadlineTimer_.isActive()) deadlineTimer_.start();
    sendOpen(1, id);
}

void UaConnection::close() {
    // Runs once; closing_ also keeps fail() and onDisconnected from emitting lost.
    if (closing_) return;
    closing_ = true;
    deadlineTimer_.stop();
    renewTimer_.stop();
    if (open_ && !failed_ && socket_) {
        // CloseSession and CLO are sent without waiting for answers.
        if (hasSession()) {
            const quint32 id = nextRequestId();
            UaWriter w;
            w.nodeId(NodeId::num(Msg::CloseSessionRequest));
            writeRequestHeader(w, id, 0);
            w.boolean(true);  // delete subscriptions
            sendMessage("MSG", id, w.buffer());
        }
        const quint32 id = nextRequestId();
        UaWriter w;
        w.nodeId(NodeId::num(Msg::CloseSecureChannelRequest));
        writeRequestHeader(w, id, 0);
        sendMessage("CLO", id, w.buffer());
        socket_->disconnectFromHost();
    }
    open_ = false;
    // Marks the connection failed so every later call and send is refused.
    failed_ = true;
    failure_ = QStringLiteral("Connessione chiusa");
    auto pend = std::move(pending_);
    pending_.clear();
    // Pending handlers complete with BadConnectionClosed, and none of them gets a reader.
    for (auto& [id, p] : pend) p.handler(Status::BadConnectionClosed, nullptr);
}

void UaConnection::fail(const QString& reason) {
    // Runs once per connection.
    if (failed_) return;
    failed_ = true;
    failure_ = reason;
    deadlineTimer_.stop();
    renewTimer_.stop();
    if (socket_) socket_->abort();
    // Receive state is cleared, and the processChunks() loop stops on failed_.
    rx_.clear();
    rxAt_ = 0;
    partial_.clear();
    partialBytes_ = 0;
    auto pend = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pend) {
        try {
            // Exceptions from handlers are dropped so every pending request still completes.
            p.handler(Status::BadConnectionClosed, nullptr);
        } catch (const std::exception&) {
        }
    }
    if (!closing_) {
        QPointer<UaConnection> self(this);
        // lost is queued, so receivers run after the current stack unwinds; the QPointer skips it
        // if the connection is deleted first.
        QMetaObject::invokeMethod(
            this, [self, reason] { if (self) emit self->lost(reason); }, Qt::QueuedConnection);
    }
}

}  // namespace ua
