// The network of a Linux desktop: computers that announce themselves on the local network through
// DNS-SD, read with Avahi's client library. The tree it gives:
//   top:       one provider "Rete locale" (display type 6) when the Avahi daemon answers, else
//              nothing (the listing fails and is tried again later)
//   provider:  the domain "local" (1)
//   domain:    every host that announces a service, "\\host.local" (2)
//   computer:  its file-sharing services as disk shares (3), its printing services as printers
// A scan browses the service types below for a short while; its result serves the listings of the
// next seconds, so expanding a computer does not scan again.
#include <memory>

#include "NetworkProvider.h"

#ifdef VANTREL_HAVE_AVAHI

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <mutex>

namespace {

constexpr quint32 DisplayDomain = 1, DisplayServer = 2, DisplayShare = 3, DisplayNetwork = 6;
constexpr quint32 ScopeGlobal = 2, TypeDisk = 1, TypePrint = 2;
constexpr int ScanMilliseconds = 1500;   // at most, when the network keeps answering
constexpr int ReuseMilliseconds = 10000; // a scan serves the listings of this long

const char* const ShareTypes[] = {"_smb._tcp", "_nfs._tcp", "_afpovertcp._tcp", "_webdav._tcp", "_sftp-ssh._tcp"};
const char* const PrinterTypes[] = {"_ipp._tcp", "_ipps._tcp", "_printer._tcp", "_pdl-datastream._tcp"};
const char* const OtherTypes[] = {"_workstation._tcp", "_opcua-tcp._tcp", "_ssh._tcp"};

const QString NetworkName = QStringLiteral("Rete locale");
const QString Domain = QStringLiteral("local");

struct Service {
    QString type, name, host;
};

struct Scan {
    AvahiSimplePoll* poll = nullptr;
    AvahiClient* client = nullptr;
    int browsing = 0;   // browsers that have not yet seen everything for now
    int resolving = 0;  // resolvers still running
    QList<Service> found;
};

void resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
              const char* type, const char*, const char* host, const AvahiAddress*, uint16_t, AvahiStringList*,
              AvahiLookupResultFlags, void* userdata) {
    auto* scan = static_cast<Scan*>(userdata);
    if (event == AVAHI_RESOLVER_FOUND && host)
        scan->found.push_back({QString::fromUtf8(type), QString::fromUtf8(name), QString::fromUtf8(host)});
    avahi_service_resolver_free(r);
    --scan->resolving;
}

void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* scan = static_cast<Scan*>(userdata);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            if (avahi_service_resolver_new(scan->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), resolved, scan))
                ++scan->resolving;
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_FAILURE: --scan->browsing; break;
        default: break;
    }
}

// A client of the daemon, or none when no daemon runs.
struct Session {
    Session() {
        scan.poll = avahi_simple_poll_new();
        if (!scan.poll) return;
        int error = 0;
        scan.client = avahi_client_new(avahi_simple_poll_get(scan.poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    }
    ~Session() {
        if (scan.client) avahi_client_free(scan.client);  // frees its browsers and resolvers
        if (scan.poll) avahi_simple_poll_free(scan.poll);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return scan.client != nullptr; }
    Scan scan;
};

class AvahiNetworkProvider final : public NetworkProvider {
public:
    bool enumerate(const NetResourceRecord& parent, Kind kind, QList<NetResourceRecord>* entries) override {
        std::lock_guard lock(mutex_);
        if (parent.remoteName.isEmpty()) {  // the top: the provider, when the daemon answers
            if (kind != Disk) return true;
            if (!Session().ok()) return false;
            entries->push_back(record(DisplayNetwork, NetworkName, QStringLiteral("Computer annunciati in rete (DNS-SD)")));
            return true;
        }
        if (parent.displayType == DisplayNetwork) {
            if (kind == Disk) entries->push_back(record(DisplayDomain, Domain, QString()));
            return true;
        }
        if (!scan()) return false;
        if (parent.displayType == DisplayDomain) {
            if (kind != Disk) return true;
            QSet<QString> hosts;
            for (const Service& s : services_)
                if (!hosts.contains(s.host)) {
                    hosts.insert(s.host);
                    entries->push_back(record(DisplayServer, QStringLiteral("\\\\") + s.host, QString()));
                }
            return true;
        }
        if (parent.displayType == DisplayServer) {
            const QString host = parent.remoteName.mid(2);
            QSet<QString> names;
            // Shares first; a printer named like a share is left out, so names stay unique.
            for (const Service& s : services_)
                if (s.host == host && isOf(s.type, ShareTypes)) names.insert(s.name);
            for (const Service& s : services_) {
                if (s.host != host) continue;
                const bool share = isOf(s.type, ShareTypes);
                const bool printer = isOf(s.type, PrinterTypes) && !names.contains(s.name);
                if (kind == Disk && share) add(entries, host, s, TypeDisk);
                if (kind == Print && printer) add(entries, host, s, TypePrint);
            }
            return true;
        }
        return true;
    }

private:
    template <size_t N>
    static bool isOf(const QString& type, const char* const (&types)[N]) {
        for (const char* t : types)
            if (type == QLatin1String(t)) return true;
        return false;
    }

    static NetResourceRecord record(quint32 display, const QString& remote, const QString& comment) {
        NetResourceRecord r;
        r.scope = ScopeGlobal;
        r.type = TypeDisk;
        r.displayType = display;
        r.remoteName = remote;
        r.comment = comment;
        r.provider = QStringLiteral("DNS-SD");
        return r;
    }

    static void add(QList<NetResourceRecord>* entries, const QString& host, const Service& s, quint32 type) {
        NetResourceRecord r = record(DisplayShare, QStringLiteral("\\\\") + host + u'\\' + s.name, s.type);
        r.type = type;
        for (const NetResourceRecord& e : *entries)
            if (e.remoteName == r.remoteName) return;  // one entry per name (IPv4 and IPv6 both announce)
        entries->push_back(r);
    }

    bool scan() {
        if (scanned_.isValid() && scanned_.elapsed() < ReuseMilliseconds) return true;
        Session session;
        if (!session.ok()) return false;
        Scan& scan = session.scan;
        const auto browse = [&](const char* type) {
            if (avahi_service_browser_new(scan.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                          AvahiLookupFlags(0), browsed, &scan))
                ++scan.browsing;
        };
        for (const char* t : ShareTypes) browse(t);
        for (const char* t : PrinterTypes) browse(t);
        for (const char* t : OtherTypes) browse(t);
        QElapsedTimer clock;
        clock.start();
        while ((scan.browsing > 0 || scan.resolving > 0) && clock.elapsed() < ScanMilliseconds)
            if (avahi_simple_poll_iterate(scan.poll, 50) != 0) break;
        services_ = scan.found;
        scanned_.start();
        return true;
    }

    std::mutex mutex_;
    QList<Service> services_;
    QElapsedTimer scanned_;
};

}  // namespace

std::shared_ptr<NetworkProvider> makeAvahiNetworkProvider() { return std::make_shared<AvahiNetworkProvider>(); }

#else

std::shared_ptr<NetworkProvider> makeAvahiNetworkProvider() { return nullptr; }

#endif
