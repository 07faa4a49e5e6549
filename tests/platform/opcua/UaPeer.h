#pragma once
// Test fixtures for the OPC UA client: the node-opcua peer (tests/opcua-peer) run as a child process
// on 127.0.0.1, and a raw TCP peer that answers with whatever bytes a test scripts.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Runs the event loop until `done` or `ms` pass (what arrives from a real peer comes on its time).
inline bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    QTimer wake;  // wakes the loop to look at `done` and the deadline
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class UaPeer {
public:
    // Empty when the peer can run; otherwise why not.
    static QString unavailable() {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("node is not installed");
        if (!QFileInfo::exists(dir() + QStringLiteral("/node_modules/node-opcua-server")))
            return QStringLiteral("the peer's packages are not installed (run scripts/install-deps)");
        return QString();
    }
    static QString dir() { return QStringLiteral(VANTREL_SOURCE_DIR "/tests/opcua-peer"); }

    ~UaPeer() { stop(); }

    // Starts the peer and waits for it to accept connections (its start-up takes seconds). Peers of
    // tests running side by side may meet at start-up (a free port taken meanwhile, the certificate
    // store made by two at once): a peer that ends before it is ready is started again.
    bool start(quint16 port = 0, const QStringList& extra = {}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(port ? port : freePort(), extra)) return true;
            qWarning("OPC UA test peer did not start (attempt %d): %s", attempt + 1, errors_.constData());
            stop();
        }
        return false;
    }
    void stop() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(5000)) {
                process_->kill();
                process_->waitForFinished(5000);
            }
        }
        process_.reset();
    }
    void kill() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port_); }

private:
    bool startOnce(quint16 port, const QStringList& extra) {
        port_ = port;
        errors_.clear();
        process_ = std::make_unique<QProcess>();
        process_->setWorkingDirectory(dir());
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(port_),
                         QStringLiteral("--pki"), QDir(QStringLiteral(VANTREL_BIN_DIR)).absoluteFilePath(QStringLiteral("../opcua-peer-pki"))};
        args << extra;
        process_->start(QStringLiteral("node"), args);
        if (!process_->waitForStarted(10000)) return false;
        QByteArray out;
        QDeadlineTimer deadline(90000);
        while (!out.contains("READY")) {
            if (deadline.hasExpired() || process_->state() != QProcess::Running) {
                errors_ = process_->readAllStandardError().right(2000);
                return false;
            }
            process_->waitForReadyRead(500);
            out += process_->readAllStandardOutput();
        }
        return true;
    }

    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QByteArray errors_;
};

// A peer on 127.0.0.1 that accepts one connection, reads the client's Hello and then runs a script
// on the raw socket (blocking calls, on its own thread).
class RawPeer {
public:
    using Script = std::function<void(int socket)>;
    explicit RawPeer(Script script);
    ~RawPeer();
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port_); }

    // Helpers for scripts.
    static QByteArray readMessage(int socket);  // one UA-TCP message (header and body)
    static void sendAll(int socket, const QByteArray& bytes);
    static bool sendSome(int socket, const QByteArray& bytes);  // false once the client hung up
    static QByteArray acknowledge();
    // An OpenSecureChannel response for the request id of `openRequest`, with body type `typeId`.
    static QByteArray openResponse(const QByteArray& openRequest, quint16 typeId = 449);
    static quint32 requestIdOf(const QByteArray& openRequest);

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};
