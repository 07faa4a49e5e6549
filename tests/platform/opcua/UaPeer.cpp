/*
 * Implements three loopback test peers, each owning a listening socket from listenOnLoopback and a
 * background thread that the constructor starts and the destructor joins. RawPeer takes a single
 * connection, swallows the Hello and hands the socket to a test script. ScriptedUaServer serves
 * one connection at a time: it decodes UA-TCP messages, records each request under mutex_, lets
 * the test's responder choose the answer, and otherwise answers through plainBody. Publish
 * requests are parked in heldPublish_ until publish() queues bodies that the serve loop pairs with
 * them. TcpRelay copies bytes between client and server sockets and watches the cut_ and blocked_
 * flags that the test thread sets.
 */
#include "UaPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtEndian>
#include <algorithm>
#include <utility>
#include <vector>

#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"

namespace {
// A listening socket on 127.0.0.1 (port 0: a free one); *bound gets the port it took.
int listenOnLoopback(quint16 port, int backlog, quint16* bound) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier listener on it has
    // closed, as a restarted server on the same port needs.
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(s, backlog);
    // With port 0 the kernel chooses the port, so it is read back from the bound address.
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound = ntohs(addr.sin_port);
    return s;
}
}  // namespace

// Backlog 1: the peer only ever accepts a single client.
RawPeer::RawPeer(Script script) {
    listener_ = listenOnLoopback(0, 1, &port_);
    const int listener = listener_;
    // The thread captures copies of the descriptor and the script, not this, so it reads no member
    // while the object is being destroyed.
    thread_ = std::thread([listener, script] {
        pollfd p{listener, POLLIN, 0};
        // Gives up after 20 s without a client, so the destructor's join still returns when no
        // client ever connects.
        if (::poll(&p, 1, 20000) <= 0) return;
        const int s = ::accept(listener, nullptr, nullptr);
        if (s < 0) return;
        // Timeouts of 20 s on both directions make a blocking recv or send in a script fail
        // instead of hanging the test forever.
        timeval tv{20, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // The Hello is read and discarded, so every script starts with the client waiting for an
        // Acknowledge.
        readMessage(s);  // the Hello
        script(s);
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    });
}

// Blocks until the script has finished, or until the 20 s wait for a client has run out.
RawPeer::~RawPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

// Reads the 8-byte header first and then as many bytes as its size field claims. An empty array
// means the connection closed before a full header arrived, and a shorter array means it closed
// part-way through the body.
QByteArray RawPeer::readMessage(int socket) {
    QByteArray header(8, '\0');
    qsizetype got = 0;
    while (got < 8) {
        const ssize_t n = ::recv(socket, header.data() + got, 8 - got, 0);
        if (n <= 0) return QByteArray();
        got += n;
    }
    // The message size sits at offset 4, little-endian, and counts the header too; a 60-byte Hello
    // carries 60 there.
    const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
    // A size below the header's own 8 bytes or above 16 MiB is not read past the header, and the
    // header alone is returned.
    if (size < 8 || size > (1u << 24)) return header;
    QByteArray message = header;
    message.resize(size);
    while (got < size) {
        const ssize_t n = ::recv(socket, message.data() + got, size - got, 0);
        // Returns the partial message, so a caller that checks the size can tell a truncated read
        // apart.
        if (n <= 0) return message.left(got);
        got += n;
    }
    return message;
}

// Ignores whether the client is still there; sendSome reports that.
void RawPeer::sendAll(int socket, const QByteArray& bytes) { sendSome(socket, bytes); }

// Loops because send may write only part of the buffer; it stops at the first failed or
// zero-length write.
bool RawPeer::sendSome(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t n = ::send(socket, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

namespace {
// Appends v as four little-endian bytes, the byte order of every UA-TCP integer.
void put32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
}  // namespace

// Same as the limited form with both limits 0, which means no limit.
QByteArray RawPeer::acknowledge() {
    QByteArray b("ACKF");
    // 28 bytes: the 8-byte header plus five 4-byte fields (protocol version, receive and send
    // buffer sizes, maximum message size, maximum chunk count).
    put32(b, 28);
    for (quint32 v : {0u, 65536u, 65536u, 0u, 0u}) put32(b, v);
    return b;
}

// Both buffer sizes are 65536, matching ChunkPayload below, which relies on the client's receive
// buffer being this size.
QByteArray RawPeer::acknowledge(quint32 maxMessageSize, quint32 maxChunkCount) {
    QByteArray b("ACKF");
    put32(b, 28);
    for (quint32 v : {0u, 65536u, 65536u, maxMessageSize, maxChunkCount}) put32(b, v);
    return b;
}

// Walks the OpenSecureChannel layout assuming both certificate strings are null (4 bytes each).
// Returns 0 when the request is too short to hold the field.
quint32 RawPeer::requestIdOf(const QByteArray& openRequest) {
    // header 8, channel 4, policy string, two null byte strings, sequence 4, request id 4
    if (openRequest.size() < 16) return 0;
    quint32 policyLength = 0;
    // Little-endian length of the policy URI, read byte by byte from offset 12.
    for (int i = 3; i >= 0; --i) policyLength = (policyLength << 8) | quint8(openRequest.at(12 + i));
    // For the None policy URI of 47 bytes: 16 + 47 + 4 + 4 + 4 = 75, so the request id is bytes 75
    // to 78 and the request needs at least 79 bytes.
    const qsizetype at = 16 + policyLength + 4 + 4 + 4;
    if (at + 4 > openRequest.size()) return 0;
    return qFromLittleEndian<quint32>(openRequest.constData() + at);
}

// Builds a complete OPN message for the None policy, echoing the request's id both in the sequence
// header and as the response's request handle.
QByteArray RawPeer::openResponse(const QByteArray& openRequest, quint16 typeId) {
    const QByteArray policy("http://opcfoundation.org/UA/SecurityPolicy#None");
    QByteArray b("OPNF");
    // Placeholder for the message size, patched once the full length is known.
    put32(b, 0);
    put32(b, 1);  // channel
    put32(b, static_cast<quint32>(policy.size()));
    b.append(policy);
    put32(b, 0xFFFFFFFF);
    put32(b, 0xFFFFFFFF);
    put32(b, 1);  // sequence
    put32(b, requestIdOf(openRequest));
    // The type NodeId in its four-byte form: encoding byte 1, namespace 0, then the 16-bit id
    // little-endian.
    b.append('\x01');
    b.append('\x00');
    b.append(static_cast<char>(typeId & 0xFF));
    b.append(static_cast<char>(typeId >> 8));
    b.append(QByteArray(8, '\0'));  // response header: timestamp
    put32(b, requestIdOf(openRequest));
    put32(b, 0);        // good
    b.append('\x00');   // no diagnostics
    put32(b, 0xFFFFFFFF);
    b.append(QByteArray("\x00\x00\x00", 3));  // null extension object
    put32(b, 0);  // protocol version
    put32(b, 1);  // channel
    put32(b, 1);  // token
    b.append(QByteArray(8, '\0'));
    put32(b, 600000);
    put32(b, 0xFFFFFFFF);
    // Writes the final length over the placeholder, so the size field always matches the bytes
    // built.
    qToLittleEndian(static_cast<quint32>(b.size()), b.data() + 4);
    return b;
}

// ---------------------------------------------------------------------------------------------
// ScriptedUaServer

namespace {
// 24 header bytes per chunk: the 8-byte message header plus channel, token, sequence number and
// request id. A 100000-byte message thus goes out as a 65512-byte MSGC and a 34488-byte MSGF.
constexpr qsizetype ChunkPayload = 65536 - 24;  // the client's receive buffer less the chunk header

// Prefixes body with a response header (type, timestamp, request id as handle, status, no
// diagnostics, no string table, no extension) and splits the result into MSGC chunks ending with
// one MSGF.
QByteArray messageChunks(quint32 requestId, quint32 type, quint32 status, const QByteArray& body) {
    ua::UaWriter m;
    m.nodeId(ua::NodeId::num(type));
    m.dateTime(QDateTime::currentDateTimeUtc());
    m.u32(requestId);  // request handle: the client uses its request id
    m.u32(status);
    m.u8(0);            // no diagnostics
    m.arrayLength(-1);  // string table
    m.nullExtensionObject();
    m.buffer().append(body);
    const QByteArray& message = m.buffer();
    QByteArray out;
    // One counter for every call in the process, shared by all servers and connections, so
    // sequence numbers only grow; the first chunk sent carries 2.
    static quint32 sequence = 1;
    // The at == 0 test keeps one chunk even for an empty message.
    for (qsizetype at = 0; at < message.size() || at == 0; at += ChunkPayload) {
        const QByteArray part = message.mid(at, ChunkPayload);
        // The final chunk is the one whose payload reaches the end of the message; it gets MSGF
        // and the loop stops there.
        const bool last = at + ChunkPayload >= message.size();
        ua::UaWriter w;
        w.buffer().append(last ? "MSGF" : "MSGC", 4);
        w.u32(static_cast<quint32>(part.size() + 24));
        w.u32(1);  // channel
        w.u32(1);  // token
        w.u32(++sequence);
        w.u32(requestId);
        out.append(w.buffer());
        out.append(part);
        if (last) break;
    }
    return out;
}

// Reads past a request header; returns its authentication token.
ua::NodeId skipRequestHeader(ua::UaReader& r) {
    // The reader is positional, so each field is read in encoding order even when its value is
    // thrown away.
    const ua::NodeId token = r.nodeId();
    r.dateTime();
    r.u32();  // handle
    r.u32();  // diagnostics
    r.string();
    r.u32();  // timeout hint
    r.extensionObject();
    return token;
}

// Reads a ReadValueId: the node, the attribute id, then an index range and an encoding name that
// are skipped.
void readValueId(ua::UaReader& r, ua::NodeId* node, quint32* attribute) {
    *node = r.nodeId();
    *attribute = r.u32();
    r.string();
    r.qualifiedName();
}

// A null variant leaves hasValue false, so a refused read carries only its status and source
// timestamp.
QByteArray dataValueOf(const ua::Variant& v, quint32 status = 0) {
    ua::UaWriter w;
    ua::DataValue d;
    d.hasValue = !v.isNull();
    d.value = v;
    d.status = status;
    d.sourceTimestamp = QDateTime::currentDateTimeUtc();
    w.dataValue(d);
    return w.buffer();
}

// Wraps one value as a non-array variant of built-in type t.
ua::Variant scalarOf(ua::BuiltIn t, const ua::Variant::Scalar& s) {
    ua::Variant v;
    v.type = t;
    v.values << s;
    return v;
}
}  // namespace

// The start time is taken at construction, so a plain read of the start time reports when this
// server was made.
ScriptedUaServer::ScriptedUaServer(Responder responder, quint16 port)
    : responder_(std::move(responder)), startTime_(QDateTime::currentMSecsSinceEpoch()) {
    listener_ = listenOnLoopback(port, 8, &port_);
    // Started last, after listener_ and port_ are set, because run() reads listener_ straight
    // away.
    thread_ = std::thread([this] { run(); });
}

ScriptedUaServer::~ScriptedUaServer() {
    // Set before the shutdown, so the serve loop that wakes up from it finds stop_ already true
    // and leaves.
    stop_ = true;
    // Shutting down the served socket unblocks a poll or recv inside serve(); run() checks stop_
    // at least every 50 ms anyway.
    if (const int s = current_.load(); s >= 0) ::shutdown(s, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

// The values are read each time a Hello arrives, so they apply from the next handshake on.
void ScriptedUaServer::setSendLimits(quint32 maxMessageSize, quint32 maxChunkCount) {
    maxMessage_ = maxMessageSize;
    maxChunks_ = maxChunkCount;
}

void ScriptedUaServer::dropConnection() {
    if (const int s = current_.load(); s >= 0) ::shutdown(s, SHUT_RDWR);
}

// Resetting lastSubscription_ makes the next plain CreateSubscription return 1 again.
void ScriptedUaServer::restart(bool newStartTime) {
    lastSubscription_ = 0;
    // One second ahead of now, so the new start time is always later than the one the client read
    // before.
    if (newStartTime) startTime_ = QDateTime::currentMSecsSinceEpoch() + 1000;
    dropConnection();
}

// Returns a copy taken under the lock, safe to inspect while the server thread keeps appending.
QVector<ScriptedUaServer::Request> ScriptedUaServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests of one encoding id, or the Hello and OpenChannel markers for the handshake.
int ScriptedUaServer::count(quint32 type) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [type](const Request& r) { return r.type == type; }));
}

// Serves connections strictly one after another; further clients wait in the listen backlog of 8
// until the current one ends.
void ScriptedUaServer::run() {
    int connection = 0;
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the loop takes to notice stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int s = ::accept(listener_, nullptr, nullptr);
        if (s < 0) continue;
        // Published so that dropConnection and the destructor can shut this socket down from
        // another thread.
        current_ = s;
        // A connection accepted after stop was requested is closed without being served.
        // Connections are numbered from 1.
        if (!stop_) serve(s, ++connection);
        current_ = -1;
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    }
}

// Records the request before asking the responder, so the responder already sees it in requests().
ScriptedUaServer::Answer ScriptedUaServer::answerFor(const Request& r) {
    {
        std::lock_guard lock(mutex_);
        requests_ << r;
    }
    // The responder runs with the lock released, so it may call requests(), count() or publish()
    // without deadlocking on mutex_.
    return responder_ ? responder_(*this, r) : Answer::plain();
}

// Only queues the body; the serve loop sends it once a held Publish request is there to answer.
void ScriptedUaServer::publish(const QByteArray& body) {
    std::lock_guard lock(mutex_);
    toPublish_ << body;
}

// Handles one connection until it ends, a hangup is chosen or stop_ is set. Any return closes the
// socket in run().
void ScriptedUaServer::serve(int socket, int connection) {
    QByteArray pending;  // a request in several chunks
    {
        std::lock_guard lock(mutex_);
        // Held request ids belong to the previous connection and cannot be answered on this one;
        // queued bodies in toPublish_ are kept.
        heldPublish_.clear();
    }
    while (!stop_) {
        // Held Publish requests take what was given to publish meanwhile.
        for (;;) {
            QByteArray body;
            quint32 id = 0;
            {
                std::lock_guard lock(mutex_);
                if (toPublish_.isEmpty() || heldPublish_.isEmpty()) break;
                body = toPublish_.takeFirst();
                id = heldPublish_.takeFirst();
            }
            if (!RawPeer::sendSome(socket, messageChunks(id, ua::Msg::PublishResponse, 0, body))) return;
        }
        pollfd p{socket, POLLIN, 0};
        // The 20 ms timeout brings the loop back to the publish matching above even while the
        // client sends nothing. An error or hangup falls through to readMessage, which then comes
        // back short.
        if (::poll(&p, 1, 20) == 0) continue;
        const QByteArray m = RawPeer::readMessage(socket);
        // Fewer than 8 bytes means the client closed the connection or sent a broken header.
        if (m.size() < 8) return;
        // The first three bytes give the message type; the fourth is the chunk flag.
        const QByteArray kind = m.left(3);
        if (kind == "HEL") {
            // The Hello is recorded with its body only, after the 8-byte header.
            const Answer a = answerFor({Hello, 0, m.mid(8), connection, {}});
            if (a.kind == Answer::Hangup) return;
            // Only Hangup and Silent change what happens to a Hello or an OPN; any other answer
            // sends the plain Acknowledge or OpenSecureChannel response.
            if (a.kind != Answer::Silent && !RawPeer::sendSome(socket, RawPeer::acknowledge(maxMessage_, maxChunks_)))
                return;
        } else if (kind == "OPN") {
            // The whole OPN message is kept as the body, so a responder can apply requestIdOf or
            // openResponse to it itself.
            const Answer a = answerFor({OpenChannel, RawPeer::requestIdOf(m), m, connection, {}});
            if (a.kind == Answer::Hangup) return;
            if (a.kind != Answer::Silent && !RawPeer::sendSome(socket, RawPeer::openResponse(m))) return;
        } else if (kind == "CLO") {
            return;
        } else if (kind == "MSG" && m.size() >= 24) {
            // Bytes 20 to 23 are the request id in the chunk's sequence header; the id of the
            // final chunk is the one used.
            const quint32 requestId = qFromLittleEndian<quint32>(m.constData() + 20);
            pending.append(m.mid(24));
            // An intermediate chunk only adds its payload; the request is decoded when the final
            // chunk arrives.
            if (m.at(3) == 'C') continue;
            const QByteArray message = std::exchange(pending, QByteArray());
            Request r;
            r.requestId = requestId;
            r.connection = connection;
            // A body the reader cannot decode ends the connection instead of getting an answer.
            try {
                ua::UaReader reader(message);
                r.type = reader.nodeId().numeric;
                r.token = skipRequestHeader(reader);
                r.body = message.mid(reader.position());
            } catch (const ua::UaDecodeError&) {
                return;
            }
            Answer a = answerFor(r);
            if (a.kind == Answer::Hangup) return;
            if (a.kind == Answer::Silent) continue;
            // PlainThenHangup sends the plain answer exactly like Plain and then ends the
            // connection.
            const bool hangUpAfter = a.kind == Answer::PlainThenHangup;
            if (a.kind == Answer::Plain || hangUpAfter) {
                quint32 type = 0;
                a.body = plainBody(r, &type);
                a.type = type;
                // A Publish under Plain or PlainThenHangup is parked without any reply, and the
                // connection stays open even for PlainThenHangup.
                if (type == 0) {  // a Publish, held
                    std::lock_guard lock(mutex_);
                    heldPublish_ << requestId;
                    continue;
                }
                // A plain answer to an unknown service is a ServiceFault with an empty body and
                // this status.
                if (type == ua::Msg::ServiceFault) a.status = ua::Status::BadServiceUnsupported;
            }
            if (!RawPeer::sendSome(socket, messageChunks(requestId, a.type, a.status, a.body))) return;
            if (hangUpAfter) return;
        } else {
            return;
        }
    }
}

// Builds the plain response body for r and sets *type to its encoding id: 0 for a Publish, which
// the caller parks, and ServiceFault for any service not listed.
QByteArray ScriptedUaServer::plainBody(const Request& r, quint32* type) {
    using namespace ua;
    UaReader in(r.body);
    UaWriter w;
    switch (r.type) {
        case Msg::GetEndpointsRequest:
            *type = Msg::GetEndpointsResponse;
            return endpointsBody(0);
        case Msg::CreateSessionRequest:
            *type = Msg::CreateSessionResponse;
            w.nodeId(NodeId::num(1, 1));
            w.nodeId(tokenOf(r.connection));
            w.f64(600000);
            w.byteString(QByteArray(), true);
            w.byteString(QByteArray(), true);
            w.arrayLength(-1);
            w.arrayLength(-1);
            w.string(QString());
            w.byteString(QByteArray(), true);
            w.u32(0);
            break;
        case Msg::ActivateSessionRequest:
            *type = Msg::ActivateSessionResponse;
            w.byteString(QByteArray(), true);
            w.arrayLength(-1);
            w.arrayLength(-1);
            break;
        case Msg::CloseSessionRequest:
            *type = Msg::CloseSessionResponse;
            break;
        case Msg::ReadRequest: {
            *type = Msg::ReadResponse;
            // Skips the requested maximum age and the timestamps to return.
            in.f64();
            in.u32();
            const qint32 n = in.arrayLength(4);
            w.arrayLength(n);
            for (qint32 i = 0; i < n; ++i) {
                NodeId node;
                quint32 attribute = 0;
                readValueId(in, &node, &attribute);
                // Namespace 1 marks the test's own nodes; only three ServerStatus values are
                // served from other namespaces. Every other node or attribute gets
                // BadNodeIdUnknown without a value.
                const bool ours = node.ns == 1;
                if (!ours && attribute == Attribute::Value && node.numeric == Nodes::ServerStatus_State)
                    w.buffer().append(dataValueOf(scalarOf(BuiltIn::Int32, qint64(0))));
                else if (!ours && attribute == Attribute::Value && node.numeric == Nodes::ServerStatus_StartTime)
                    w.buffer().append(dataValueOf(
                        scalarOf(BuiltIn::DateTime, QDateTime::fromMSecsSinceEpoch(startTime_, Qt::UTC))));
                else if (!ours && attribute == Attribute::Value && node.numeric == Nodes::ServerStatus_CurrentTime)
                    w.buffer().append(
                        dataValueOf(scalarOf(BuiltIn::DateTime, QDateTime::currentDateTimeUtc())));
                else if (ours && attribute == Attribute::Value)
                    w.buffer().append(dataValueOf(scalarOf(BuiltIn::Double, 1.5)));
                else if (ours && attribute == Attribute::DataType)
                    w.buffer().append(dataValueOf(scalarOf(BuiltIn::NodeId, NodeId::num(11))));
                else if (ours && attribute == Attribute::ValueRank)
                    w.buffer().append(dataValueOf(scalarOf(BuiltIn::Int32, qint64(-1))));
                else if (ours && attribute == Attribute::AccessLevel)
                    w.buffer().append(dataValueOf(scalarOf(BuiltIn::Byte, quint64(1))));
                else
                    w.buffer().append(dataValueOf(Variant(), Status::BadNodeIdUnknown));
            }
            // No diagnostic infos; the same closing null array ends the other list responses
            // below.
            w.arrayLength(-1);
            break;
        }
        case Msg::CreateSubscriptionRequest: {
            *type = Msg::CreateSubscriptionResponse;
            const double interval = in.f64();
            const quint32 lifetime = in.u32();
            const quint32 keepAlive = in.u32();
            // Echoes the requested interval, lifetime and keep-alive count unchanged; only the id
            // is chosen here.
            w.u32(++lastSubscription_);  // 1, 2, ... over the server's life
            w.f64(interval);
            w.u32(lifetime);
            w.u32(keepAlive);
            break;
        }
        case Msg::ModifySubscriptionRequest: {
            *type = Msg::ModifySubscriptionResponse;
            // Skips the subscription id; the new settings are echoed back as accepted.
            in.u32();
            const double interval = in.f64();
            const quint32 lifetime = in.u32();
            const quint32 keepAlive = in.u32();
            w.f64(interval);
            w.u32(lifetime);
            w.u32(keepAlive);
            break;
        }
        case Msg::CreateMonitoredItemsRequest: {
            *type = Msg::CreateMonitoredItemsResponse;
            // Ids are derived from client handles: handle 7 gets monitored item id 1007. Each item
            // is given sampling interval 100 and queue size 1.
            const QVector<quint32> handles = clientHandlesOf(r);
            w.arrayLength(handles.size());
            for (quint32 handle : handles) {
                w.u32(0);
                w.u32(MonitoredIdBase + handle);
                w.f64(100);
                w.u32(1);
                w.nullExtensionObject();
            }
            w.arrayLength(-1);
            break;
        }
        case Msg::DeleteMonitoredItemsRequest:
        case Msg::DeleteSubscriptionsRequest: {
            *type = r.type == Msg::DeleteSubscriptionsRequest ? Msg::DeleteSubscriptionsResponse
                                                              : Msg::DeleteMonitoredItemsResponse;
            // DeleteMonitoredItems starts with a subscription id that DeleteSubscriptions lacks;
            // after it both carry an id array, answered with one Good status per id.
            if (r.type == Msg::DeleteMonitoredItemsRequest) in.u32();
            const qint32 n = in.arrayLength(4);
            w.arrayLength(n);
            for (qint32 i = 0; i < n; ++i) w.u32(0);
            w.arrayLength(-1);
            break;
        }
        case Msg::PublishRequest:
            *type = 0;
            break;  // held
        default:
            *type = Msg::ServiceFault;
            break;
    }
    return w.buffer();
}

namespace {
// A PublishResponse body with one notification of this type.
QByteArray notificationBody(quint32 subscription, quint32 sequence, quint32 type, const QByteArray& notification) {
    // The PublishResponse body: subscription id, then the more-notifications flag and a
    // notification message with sequence number, publish time and exactly one notification.
    ua::UaWriter w;
    w.u32(subscription);
    w.arrayLength(-1);  // available sequence numbers
    // Always false: the client is never told that more notifications are waiting.
    w.boolean(false);
    w.u32(sequence);
    w.dateTime(QDateTime::currentDateTimeUtc());
    w.arrayLength(1);
    // Encoding byte 1 marks the extension object's body as binary.
    w.extensionObject(ua::ExtensionObject{ua::NodeId::num(type), 1, notification});
    w.arrayLength(-1);  // results
    w.arrayLength(-1);  // diagnostics
    return w.buffer();
}
}  // namespace

QByteArray ScriptedUaServer::publishBody(quint32 subscription, quint32 sequence,
                                         const QVector<QPair<quint32, QByteArray>>& changes) {
    // Each value is appended as given, so it must already be an encoded DataValue such as
    // doubleValue() builds.
    ua::UaWriter notification;
    notification.arrayLength(changes.size());
    for (const auto& [handle, value] : changes) {
        notification.u32(handle);
        notification.buffer().append(value);
    }
    notification.arrayLength(-1);
    return notificationBody(subscription, sequence, ua::Msg::DataChangeNotification, notification.buffer());
}

// The notification holds the new status and an empty diagnostic info (mask 0).
QByteArray ScriptedUaServer::statusChangeBody(quint32 subscription, quint32 sequence, quint32 status) {
    ua::UaWriter notification;
    notification.u32(status);
    notification.u8(0);  // no diagnostic info
    return notificationBody(subscription, sequence, ua::Msg::StatusChangeNotification, notification.buffer());
}

// One result per item of the request, each with the given status, id 0 and zeroed revised values,
// so the counts always match the request.
QByteArray ScriptedUaServer::refusedItemsBody(const Request& create, quint32 status) {
    const qsizetype n = clientHandlesOf(create).size();
    ua::UaWriter w;
    w.arrayLength(n);
    for (qsizetype i = 0; i < n; ++i) {
        w.u32(status);
        w.u32(0);
        w.f64(0);
        w.u32(0);
        w.nullExtensionObject();
    }
    w.arrayLength(-1);
    return w.buffer();
}

// Reads the body in encoding order, skipping every field but the client handle, which the plain
// CreateMonitoredItems and refusedItemsBody both rely on.
QVector<quint32> ScriptedUaServer::clientHandlesOf(const Request& r) {
    QVector<quint32> handles;
    ua::UaReader in(r.body);
    // Subscription id and timestamps to return come before the item list.
    in.u32();
    in.u32();
    const qint32 n = in.arrayLength(4);
    for (qint32 i = 0; i < n; ++i) {
        ua::NodeId node;
        quint32 attribute = 0;
        readValueId(in, &node, &attribute);
        // The monitoring mode, followed by the requested parameters that begin with the client
        // handle.
        in.u32();  // mode
        handles << in.u32();
        in.f64();
        in.extensionObject();
        in.u32();
        in.boolean();
    }
    return handles;
}

// One endpoint with security mode None and the None policy, offering exactly one user token policy
// of the given type.
QByteArray ScriptedUaServer::endpointsBody(qint32 tokenType) {
    ua::UaWriter w;
    w.arrayLength(1);
    w.string(QStringLiteral("opc.tcp://127.0.0.1/"));
    w.string(QStringLiteral("urn:scripted"));
    w.string(QString());
    w.localizedText(ua::LocalizedText{QString(), QStringLiteral("Scripted")});
    w.i32(0);
    w.string(QString());
    w.string(QString());
    w.arrayLength(-1);
    w.byteString(QByteArray(), true);
    w.i32(1);  // security mode None
    w.string(QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None"));
    w.arrayLength(1);
    // The policy id string differs with the token type.
    w.string(tokenType == 0 ? QStringLiteral("anonimo") : QStringLiteral("utente"));
    w.i32(tokenType);
    w.string(QString());
    w.string(QString());
    w.string(QString());
    w.string(QString());
    // Security level 0 closes the endpoint description.
    w.u8(0);
    return w.buffer();
}

// Works for any request body that opens with a UInt32 array, as DeleteSubscriptions and
// TransferSubscriptions both do.
QVector<quint32> ScriptedUaServer::subscriptionIdsOf(const Request& r) {
    QVector<quint32> ids;
    ua::UaReader in(r.body);
    const qint32 n = in.arrayLength(4);
    for (qint32 i = 0; i < n; ++i) ids << in.u32();
    return ids;
}

// One transfer result per status, each with a null list of available sequence numbers.
QByteArray ScriptedUaServer::transferBody(const QVector<quint32>& statuses) {
    ua::UaWriter w;
    w.arrayLength(statuses.size());
    for (quint32 s : statuses) {
        w.u32(s);
        w.arrayLength(-1);  // available sequence numbers
    }
    w.arrayLength(-1);
    return w.buffer();
}

// A CallResponse with one Good method result whose two output arguments are UInt32 arrays: the
// server handles first, then the client handles.
QByteArray ScriptedUaServer::monitoredItemsBody(const QVector<quint32>& serverHandles,
                                                const QVector<quint32>& clientHandles) {
    const auto handles = [](const QVector<quint32>& list) {
        ua::Variant v;
        v.type = ua::BuiltIn::UInt32;
        v.isArray = true;
        for (quint32 h : list) v.values << quint64(h);
        return v;
    };
    ua::UaWriter w;
    w.arrayLength(1);
    w.u32(0);            // good
    w.arrayLength(-1);   // input argument results
    w.arrayLength(-1);   // their diagnostics
    w.arrayLength(2);
    w.variant(handles(serverHandles));
    w.variant(handles(clientHandles));
    w.arrayLength(-1);  // diagnostics
    return w.buffer();
}

// The encoded DataValue carries the value and a source timestamp of now.
QByteArray ScriptedUaServer::doubleValue(double v) {
    ua::Variant value;
    value.type = ua::BuiltIn::Double;
    value.values << v;
    return dataValueOf(value);
}

// With n = 3 the result is 9 bytes: mask, variant type, a 4-byte length and three true bytes.
QByteArray ScriptedUaServer::booleanArray(qint32 n) {
    // 0x81 is the Boolean type id with the variant's array bit set.
    QByteArray b("\x01\x81", 2);  // value only; a Boolean array
    char length[4];
    qToLittleEndian(static_cast<quint32>(n), length);
    b.append(length, 4);
    b.append(QByteArray(n, '\x01'));
    return b;
}

// A value-only DataValue with a ByteString variant; no timestamps.
QByteArray ScriptedUaServer::byteStringValue(const QByteArray& bytes) {
    ua::UaWriter w;
    w.u8(1);  // value only
    w.u8(static_cast<quint8>(ua::BuiltIn::ByteString));
    w.byteString(bytes);
    return w.buffer();
}

// Writes the length and fill bytes directly instead of building a QString, so a test can claim a
// length without cost beyond the bytes themselves.
QByteArray ScriptedUaServer::stringValue(qint32 n, char fill) {
    ua::UaWriter w;
    w.u8(1);
    w.u8(static_cast<quint8>(ua::BuiltIn::String));
    // For n = 5 and 's': length 5 followed by the bytes "sssss".
    w.i32(n);
    w.buffer().append(QByteArray(n, fill));
    return w.buffer();
}

// ---------------------------------------------------------------------------------------------
// TcpRelay

TcpRelay::TcpRelay(quint16 targetPort) : target_(targetPort) {
    // A free loopback port with backlog 8; the target port is only connected to once a client
    // arrives.
    listener_ = listenOnLoopback(0, 8, &port_);
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
    // run() checks stop_ at least every 20 ms, closes every relayed pair, and only then is the
    // listener closed here.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

// Relays all pairs from one thread: each turn polls the listener and both sockets of every pair,
// then copies at most one read per ready socket.
void TcpRelay::run() {
    std::vector<std::pair<int, int>> pairs;  // client side, server side
    // Shuts down the client side and closes both sockets of every pair; the target server sees its
    // connection close.
    const auto closeAll = [&] {
        for (const auto& [a, b] : pairs) {
            ::shutdown(a, SHUT_RDWR);
            ::close(a);
            ::close(b);
        }
        pairs.clear();
    };
    while (!stop_) {
        // exchange clears the flag, so one cut() closes the pairs of that moment once and later
        // connections go on.
        if (cut_.exchange(false)) closeAll();
        // Slot 0 is the listener; pair i uses slots 2i+1 (client) and 2i+2 (server).
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const auto& [a, b] : pairs) {
            fds.push_back({a, POLLIN, 0});
            fds.push_back({b, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        // Checks the listener's own revents, since poll also returns for data on the pairs.
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                // Counted on every accepted client, including those then closed because the relay
                // is blocked or the target refused.
                ++accepted_;
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(target_);
                // While blocked, connect is never tried and the client is closed at once.
                if (blocked_ || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                    ::close(server);
                    ::close(client);
                } else {
                    pairs.emplace_back(client, server);
                }
            }
        }
        std::vector<size_t> ended;
        // Pairs added during this turn have no slot in fds, so only the pairs that were polled are
        // scanned.
        const size_t polled = (fds.size() - 1) / 2;  // a pair accepted just now waits for the next turn
        for (size_t i = 0; i < polled; ++i) {
            for (int side = 0; side < 2; ++side) {
                const pollfd& p = fds[1 + 2 * i + side];
                // Hangup and error are handled like data: recv then returns 0 or fails and the
                // pair is ended.
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = side == 0 ? pairs[i].first : pairs[i].second;
                const int to = side == 0 ? pairs[i].second : pairs[i].first;
                char buffer[65536];
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                if (n <= 0 || !RawPeer::sendSome(to, QByteArray::fromRawData(buffer, n))) {
                    ended.push_back(i);
                    // Stops the other side of a pair that has ended, so each index enters ended at
                    // most once.
                    break;
                }
            }
        }
        // Indices in ended grow, so erasing from the back leaves the remaining indices valid.
        for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
            ::shutdown(pairs[*it].first, SHUT_RDWR);
            ::close(pairs[*it].first);
            ::close(pairs[*it].second);
            pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    closeAll();
}
