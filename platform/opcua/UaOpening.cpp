#include "UaOpening.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <utility>
#include <vector>

#include "OpcErrors.h"
#include "UaConnection.h"
#include "UaMapping.h"

using namespace ua;

namespace {
const QString PolicyNone = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");

QString hostOf(const QString& node) {
    const QString n = node.trimmed();
    if (n.isEmpty() || n.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    return n;
}
}  // namespace

qint32 daServerState(qint64 s) { return s >= 0 && s <= 3 ? static_cast<qint32>(s) + 1 : s == 5 ? 5 : 6; }

namespace {
// The values of nodes of the server (no time stamps), as one Read; the service result.
quint32 readValues(UaConnection& connection, const QVector<NodeId>& nodes, QVector<DataValue>* values) {
    return connection.call(
        Msg::ReadRequest, Msg::ReadResponse,
        [&](UaWriter& w) {
            w.f64(0);
            w.u32(3);  // no timestamps
            w.arrayLength(nodes.size());
            for (const NodeId& n : nodes) writeReadValueId(w, n, Attribute::Value);
        },
        [&](UaReader& r) {
            const qint32 n = r.arrayLength(1);
            for (qint32 i = 0; i < n; ++i) *values << r.dataValue();
        });
}
}  // namespace

bool readServerStatus(UaConnection& connection, UaServerStatus* status) {
    QVector<NodeId> nodes;
    for (quint32 id : {Nodes::ServerStatus_StartTime, Nodes::ServerStatus_State, Nodes::BuildInfo_ProductName,
                       Nodes::BuildInfo_ManufacturerName, Nodes::BuildInfo_SoftwareVersion,
                       Nodes::BuildInfo_BuildNumber})
        nodes << NodeId::num(id);
    QVector<DataValue> values;
    const quint32 result = readValues(connection, nodes, &values);
    if (Status::isBad(result)) return false;
    UaServerStatus s;
    auto value = [&](int i) { return values.size() > i ? toOpcVariant(values.at(i).value) : OpcVariant(); };
    try {
        if (values.size() > 0 && values.at(0).hasValue) s.start = value(0).toDateTime();
        if (values.size() > 1 && values.at(1).hasValue) s.state = daServerState(value(1).toInt64());
        const QString product = value(2).isEmpty() ? QString() : value(2).toText();
        const QString maker = value(3).isEmpty() ? QString() : value(3).toText();
        s.vendor = (maker + u' ' + product).trimmed();
        const QStringList version = (value(4).isEmpty() ? QString() : value(4).toText()).split(u'.');
        s.major = static_cast<qint16>(version.value(0).toInt());
        s.minor = static_cast<qint16>(version.value(1).toInt());
        s.build = static_cast<qint16>((value(5).isEmpty() ? QString() : value(5).toText()).toInt());
    } catch (const std::exception&) {
        // A server whose status variables hold something else keeps the defaults.
    }
    *status = s;
    return true;
}

bool readOperationLimits(UaConnection& connection, UaOperationLimits* limits) {
    QVector<DataValue> values;
    const QVector<NodeId> nodes = UaOperationLimits::nodes();
    const quint32 result = readValues(connection, nodes, &values);
    *limits = UaOperationLimits();
    if (Status::isGood(result))
        limits->take(values);
    else if (tooManyOperations(result))
        limits->tooMany(UaOperation::Read, nodes.size());
    return connection.isOpen();
}

// ---------------------------------------------------------------------------------------------

namespace {
// Refusals that waiting cannot mend: the client would have to speak differently.
bool lasting(quint32 status) {
    switch (status & 0xFFFF0000u) {
        case Status::BadTcpEndpointUrlInvalid:
        case Status::BadIdentityTokenInvalid:
        case Status::BadIdentityTokenRejected:
        case Status::BadUserAccessDenied:
        case Status::BadSecurityModeRejected:
        case Status::BadSecurityPolicyRejected:
        case Status::BadIdentityChangeNotSupported:
            return true;
        default:
            return false;
    }
}

// ActivateSession refused because the server does not have the session (any more).
bool sessionUnknown(quint32 status) {
    const quint32 code = status & 0xFFFF0000u;
    return code == Status::BadSessionIdInvalid || code == Status::BadSessionClosed;
}
}  // namespace

struct UaOpening::Shared {
    // Set before the thread starts.
    QString serverName, node;
    quint16 discoveryPort = 0;
    int timeoutMs = 0;
    QDeadlineTimer deadline;
    UaSession resume;
    bool closeOnly = false;  // only take `resume` over and close it
    QThread* target = nullptr;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Written by the thread before `done`.
    std::unique_ptr<UaConnection> connection;
    qint32 code = 0;
    QString error;
    bool retryable = true;
    QString url;
    UaServerStatus status;
    UaSession session;
    bool resumed = false;
    bool takeOverUnanswered = false;
    bool takeOverRefused = false;

    ~Shared() {
        // A connection nobody took is closed (on its own thread).
        UaConnection* c = connection.release();
        if (!c) return;
        const auto close = [c] {
            c->close();
            delete c;
        };
        if (c->thread() == QThread::currentThread())
            close();
        else
            QMetaObject::invokeMethod(c, close, Qt::QueuedConnection);
    }

    void run();
    bool fail(qint32 c, const QString& text, bool mendable = true) {
        code = c;
        error = text;
        retryable = mendable;
        return false;
    }
    bool findUrl();
    bool open();
    void closeResumed();
};

bool UaOpening::Shared::findUrl() {
    url = serverName.trimmed();
    if (url.startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) return true;
    const QString discovery = QStringLiteral("opc.tcp://%1:%2").arg(hostOf(node)).arg(discoveryPort);
    UaConnection c(timeoutMs);
    c.setDeadline(deadline);
    c.setCancelFlag(&cancel);
    QString why;
    QVector<ServerDescription> servers;
    if (!c.open(discovery, &why) || !c.findServers(&servers, &why))
        return fail(OpcErrors::E_FAIL,
                    QStringLiteral("Server OPC \"%1\" non trovato: %2").arg(serverName, why));
    c.close();
    url.clear();
    for (const ServerDescription& s : servers) {
        if (s.applicationName.compare(serverName, Qt::CaseInsensitive) != 0 && s.applicationUri != serverName)
            continue;
        for (const QString& u : s.discoveryUrls)
            if (u.startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) {
                url = u;
                break;
            }
        if (!url.isEmpty()) break;
    }
    if (url.isEmpty())
        return fail(OpcErrors::E_FAIL,
                    QStringLiteral("Server OPC \"%1\" non registrato su %2").arg(serverName, discovery));
    return true;
}

bool UaOpening::Shared::open() {
    auto c = std::make_unique<UaConnection>(timeoutMs);
    c->setDeadline(deadline);
    c->setCancelFlag(&cancel);
    QString why;
    if (!c->open(url, &why)) return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, why, !lasting(c->serverError()));
    if (!resume.isNull()) {
        // The session of the connection that was lost, with its subscriptions, if the server still
        // has it: a network that drops now and then must not leave a session behind each time.
        quint32 refusal = 0;
        if (c->activateSession(resume.token, resume.policyId, &refusal)) {
            resumed = true;
            session = resume;
        } else if (!c->isOpen()) {
            takeOverUnanswered = true;
            return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, c->failureReason());
        } else {
            takeOverRefused = true;
            if (!sessionUnknown(refusal)) {
                // The server keeps the session but will not hand it over: it is closed rather than
                // left to time out, its subscriptions kept for the new session to take.
                c->closeSession(resume.token, false);
                if (!c->isOpen()) return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, c->failureReason());
            }
        }
    }
    if (!resumed) {
        QVector<Endpoint> endpoints;
        if (!c->getEndpoints(&endpoints, &why)) return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, why);
        const Endpoint* plain = nullptr;
        for (const Endpoint& e : endpoints)
            if (e.securityMode == 1 && e.securityPolicyUri == PolicyNone) plain = &e;
        if (!plain)
            return fail(
                OpcErrors::E_ACCESSDENIED,
                QStringLiteral(
                    "Il server accetta solo canali sicuri (Sign o SignAndEncrypt), non ancora supportati"),
                false);
        const Endpoint::Token* anonymous = nullptr;
        for (const Endpoint::Token& t : plain->tokens)
            if (t.tokenType == 0) {
                anonymous = &t;
                break;
            }
        if (!anonymous)
            return fail(
                OpcErrors::E_ACCESSDENIED,
                QStringLiteral(
                    "Il server richiede un accesso con nome utente o certificato, non ancora supportato"),
                false);
        quint32 refusal = 0;
        if (!c->createSession(anonymous->policyId, &why, &refusal)) {
            if (!c->isOpen()) return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, c->failureReason());
            // A server that has no room for another session now may have some later.
            return lasting(refusal) ? fail(OpcErrors::E_ACCESSDENIED, why, false)
                                    : fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, why);
        }
        session = UaSession{c->sessionToken(), anonymous->policyId, c->sessionTimeout()};
    }
    // A new session learns what the server takes in one call. A server that goes silent once the
    // session is there, or hangs up, is not connected. A new session nobody is going to use is
    // closed rather than left to time out on the server; a session taken over stays for the next
    // attempt.
    const bool read = readServerStatus(*c, &status) && (resumed || readOperationLimits(*c, &status.limits));
    if (!read || !c->isOpen()) {
        const QString reason = c->isOpen() ? QStringLiteral("Il server non dice il suo stato") : c->failureReason();
        if (!resumed && c->isOpen()) c->close();
        return fail(OpcErrors::RPC_S_SERVER_UNAVAILABLE, reason);
    }
    c->setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    c->setCancelFlag(nullptr);
    c->suspendTimers();  // its owner resumes them on its own thread
    c->moveToThread(target);
    connection = std::move(c);
    return true;
}

void UaOpening::Shared::closeResumed() {
    UaConnection c(timeoutMs);
    c.setDeadline(deadline);
    c.setCancelFlag(&cancel);
    QString why;
    quint32 refusal = 0;
    if (c.open(url, &why) && c.activateSession(resume.token, resume.policyId, &refusal)) resumed = true;
    c.close();  // CloseSession (with its subscriptions) when it was taken over, and the channel
}

void UaOpening::Shared::run() {
    try {
        if (!findUrl()) return;
        if (closeOnly)
            closeResumed();
        else
            open();
    } catch (const std::exception& e) {
        connection.reset();
        fail(OpcErrors::E_FAIL, QString::fromLocal8Bit(e.what()));
    }
}

namespace {
// The threads of the openings (used on the thread that starts them). A thread whose opening is no
// longer wanted runs to its end as an orphan and is deleted afterwards; at the end of the process
// every thread is asked to stop and waited for. Never destroyed: openings may end after statics.
struct OpeningThread {
    QThread* thread;
    std::shared_ptr<UaOpening::Shared> shared;
    bool orphan = false;
};
std::vector<OpeningThread>& openingThreads() {
    static auto* threads = new std::vector<OpeningThread>;
    return *threads;
}
void deleteEndedOrphans() {
    auto& threads = openingThreads();
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->orphan && it->thread->isFinished()) {
            delete it->thread;
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

UaOpening::UaOpening(std::shared_ptr<Shared> shared, QThread* thread)
    : shared_(std::move(shared)), thread_(thread) {}

UaOpening::~UaOpening() {
    // Nobody waits for it any more: a running opening ends at its next look at the flag.
    shared_->cancel = true;
    auto& threads = openingThreads();
    for (auto it = threads.begin(); it != threads.end(); ++it) {
        if (it->thread != thread_) continue;
        if (thread_->isFinished()) {
            delete thread_;
            threads.erase(it);
        } else {
            it->orphan = true;
        }
        break;
    }
}

// Starts an opening's thread; an orphan runs to its end without anybody waiting for it.
QThread* UaOpening::launch(const std::shared_ptr<Shared>& shared, bool orphan) {
    static const bool atExit = (qAddPostRoutine(&UaOpening::finishAll), true);
    Q_UNUSED(atExit);
    deleteEndedOrphans();
    shared->deadline = QDeadlineTimer(shared->timeoutMs);
    shared->target = QThread::currentThread();
    QThread* thread = QThread::create([shared] {
        shared->run();
        shared->done = true;
    });
    openingThreads().push_back({thread, shared, orphan});
    thread->start();
    return thread;
}

std::shared_ptr<UaOpening> UaOpening::start(const QString& serverName, const QString& node,
                                            quint16 discoveryPort, int timeoutMs, const UaSession& resume) {
    auto shared = std::make_shared<Shared>();
    shared->serverName = serverName;
    shared->node = node;
    shared->discoveryPort = discoveryPort;
    shared->timeoutMs = timeoutMs;
    shared->resume = resume;
    QThread* thread = launch(shared, false);
    return std::shared_ptr<UaOpening>(new UaOpening(shared, thread));
}

void UaOpening::closeSession(const QString& endpointUrl, const UaSession& session, int timeoutMs) {
    if (session.isNull() || endpointUrl.isEmpty()) return;
    auto shared = std::make_shared<Shared>();
    shared->serverName = endpointUrl;
    shared->timeoutMs = timeoutMs;
    shared->resume = session;
    shared->closeOnly = true;
    launch(shared, true);
}

void UaOpening::wait() {
    if (!shared_->done) thread_->wait();
}

bool UaOpening::finished() const { return shared_->done; }

void UaOpening::whenFinished(QObject* context, std::function<void()> f) {
    // Connected first and looked at after, so that an end in between is not missed; `f` runs once.
    auto once = std::make_shared<std::function<void()>>(std::move(f));
    const auto call = [once] {
        if (!*once) return;
        const std::function<void()> g = std::exchange(*once, nullptr);
        g();
    };
    QObject::connect(thread_, &QThread::finished, context, call, Qt::QueuedConnection);
    if (shared_->done) QMetaObject::invokeMethod(context, call, Qt::QueuedConnection);
}

std::unique_ptr<UaConnection> UaOpening::takeConnection() { return std::move(shared_->connection); }
bool UaOpening::succeeded() const { return shared_->done && shared_->connection; }
qint32 UaOpening::errorCode() const { return shared_->code; }
bool UaOpening::retryable() const { return shared_->retryable; }
bool UaOpening::takeOverUnanswered() const { return shared_->takeOverUnanswered; }
bool UaOpening::takeOverRefused() const { return shared_->takeOverRefused; }
UaSession UaOpening::session() const { return shared_->session; }
bool UaOpening::resumed() const { return shared_->resumed; }
QString UaOpening::errorText() const { return shared_->error; }
QString UaOpening::endpointUrl() const { return shared_->url; }
UaServerStatus UaOpening::status() const { return shared_->status; }

void UaOpening::finishAll() {
    for (const OpeningThread& t : openingThreads()) t.shared->cancel = true;
    for (const OpeningThread& t : openingThreads()) t.thread->wait();
    deleteEndedOrphans();
}
