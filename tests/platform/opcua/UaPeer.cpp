#include "UaPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtEndian>

RawPeer::RawPeer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    const int listener = listener_;
    thread_ = std::thread([listener, script] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return;
        const int s = ::accept(listener, nullptr, nullptr);
        if (s < 0) return;
        timeval tv{20, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        readMessage(s);  // the Hello
        script(s);
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    });
}

RawPeer::~RawPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

QByteArray RawPeer::readMessage(int socket) {
    QByteArray header(8, '\0');
    qsizetype got = 0;
    while (got < 8) {
        const ssize_t n = ::recv(socket, header.data() + got, 8 - got, 0);
        if (n <= 0) return QByteArray();
        got += n;
    }
    const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
    if (size < 8 || size > (1u << 24)) return header;
    QByteArray message = header;
    message.resize(size);
    while (got < size) {
        const ssize_t n = ::recv(socket, message.data() + got, size - got, 0);
        if (n <= 0) return message.left(got);
        got += n;
    }
    return message;
}

void RawPeer::sendAll(int socket, const QByteArray& bytes) { sendSome(socket, bytes); }

bool RawPeer::sendSome(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

namespace {
void put32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
}  // namespace

QByteArray RawPeer::acknowledge() {
    QByteArray b("ACKF");
    put32(b, 28);
    for (quint32 v : {0u, 65536u, 65536u, 0u, 0u}) put32(b, v);
    return b;
}

quint32 RawPeer::requestIdOf(const QByteArray& openRequest) {
    // header 8, channel 4, policy string, two null byte strings, sequence 4, request id 4
    if (openRequest.size() < 16) return 0;
    quint32 policyLength = 0;
    for (int i = 3; i >= 0; --i) policyLength = (policyLength << 8) | quint8(openRequest.at(12 + i));
    const qsizetype at = 16 + policyLength + 4 + 4 + 4;
    if (at + 4 > openRequest.size()) return 0;
    return qFromLittleEndian<quint32>(openRequest.constData() + at);
}

QByteArray RawPeer::openResponse(const QByteArray& openRequest, quint16 typeId) {
    const QByteArray policy("http://opcfoundation.org/UA/SecurityPolicy#None");
    QByteArray b("OPNF");
    put32(b, 0);
    put32(b, 1);  // channel
    put32(b, static_cast<quint32>(policy.size()));
    b.append(policy);
    put32(b, 0xFFFFFFFF);
    put32(b, 0xFFFFFFFF);
    put32(b, 1);  // sequence
    put32(b, requestIdOf(openRequest));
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
    qToLittleEndian(static_cast<quint32>(b.size()), b.data() + 4);
    return b;
}
