/*
 * Keeps the process-wide network provider and builds the resource tree from it. The default
 * provider is made on first use, and each NetResource holds a shared reference to the provider it
 * was built on. Children runs the disk pass, then the printer pass, and wraps every entry in a
 * child on the same provider. NetResources owns those children in a vector, searched linearly by
 * remote name, with positions counted from 1.
 */
#include "NetResource.h"

#include "AppError.h"

NetworkProvider::~NetworkProvider() = default;

namespace {

// A network that never answers: every listing fails to open.
class NoNetwork final : public NetworkProvider {
public:
    bool enumerate(const NetResourceRecord&, Kind, QList<NetResourceRecord>*) override { return false; }
};

std::shared_ptr<NetworkProvider>& installed() {
    static std::shared_ptr<NetworkProvider> provider;
    return provider;
}

// The display type of a share: printer-pass entries of any other type are skipped.
constexpr quint32 DisplayShare = 3;

}  // namespace

std::shared_ptr<NetworkProvider> makeAvahiNetworkProvider();  // AvahiNetworkProvider.cpp

std::shared_ptr<NetworkProvider> defaultNetworkProvider() {
    std::shared_ptr<NetworkProvider>& p = installed();
    if (!p) {
        p = makeAvahiNetworkProvider();
        // When the Avahi factory yields null, the never-answering network stands in, so the
        // default is never null.
        if (!p) p = std::make_shared<NoNetwork>();
    }
    return p;
}

std::shared_ptr<NetworkProvider> installNetworkProvider(std::shared_ptr<NetworkProvider> provider) {
    // Only roots made later see the new provider; resources already built keep the one they share.
    std::shared_ptr<NetworkProvider> previous = std::move(installed());
    installed() = std::move(provider);
    return previous;
}

// ---------------------------------------------------------------- NetResource

NetResource::NetResource() : NetResource(defaultNetworkProvider()) {}

NetResource::NetResource(std::shared_ptr<NetworkProvider> provider) : provider_(std::move(provider)) {}

NetResource::NetResource(std::shared_ptr<NetworkProvider> provider, NetResourceRecord record, bool printer)
    : provider_(std::move(provider)), record_(std::move(record)), root_(false), printer_(printer) {}

NetResource::~NetResource() = default;

NetResources& NetResource::Children() {
    // The cache holds only after a full listing; each retry replaces children_ with a new
    // collection.
    if (listed_ && children_) return *children_;
    children_ = std::make_unique<NetResources>();
    QList<NetResourceRecord> entries;
    // A disk pass that cannot be opened returns the empty collection with listed_ still false, so
    // the next access lists again.
    if (!provider_ || !provider_->enumerate(record_, NetworkProvider::Disk, &entries)) return *children_;
    // A duplicate remote name throws from add and also leaves listed_ false.
    for (const NetResourceRecord& e : entries)
        children_->add(std::unique_ptr<NetResource>(new NetResource(provider_, e, false)));
    // The printer pass: only shares, marked as printers.
    QList<NetResourceRecord> printers;
    // A failed printer pass does not undo the disk children: the listing still counts as done.
    if (provider_->enumerate(record_, NetworkProvider::Print, &printers)) {
        for (NetResourceRecord p : printers) {
            if (p.displayType != DisplayShare) continue;
            children_->add(std::unique_ptr<NetResource>(new NetResource(provider_, std::move(p), true)));
        }
    }
    listed_ = true;
    return *children_;
}

NetResourceTypes NetResource::ResourceType() const {
    return printer_ ? NetResourceTypes::Printer : static_cast<NetResourceTypes>(record_.displayType);
}

QString NetResource::ResourceTypeName() const {
    if (printer_) return QStringLiteral("Printer");
    static const char* const names[] = {"Generic", "Domain", "Server",    "Share", "File", "Group",
                                        "Network", "Root",   "AdminShare", "Directory", "Tree", "NDSContainer"};
    // The display type indexes the table: 3 gives "Share", and 12 or more gives an empty name.
    return record_.displayType < std::size(names) ? QString::fromLatin1(names[record_.displayType]) : QString();
}

QString NetResource::ShortName() const {
    // A remote name ending in \docs gives docs; one with no backslash comes back whole.
    const qsizetype at = record_.remoteName.lastIndexOf(u'\\');
    return at < 0 ? record_.remoteName : record_.remoteName.mid(at + 1);
}

// ---------------------------------------------------------------- NetResources

NetResources::NetResources() = default;
NetResources::~NetResources() = default;

NetResource* NetResources::Item(qint32 index) const {
    // Index 1 is items_[0]; 0, negatives and values past Count give null.
    return index >= 1 && index <= Count() ? items_[size_t(index - 1)].get() : nullptr;
}

NetResource* NetResources::Item(const QString& key) const {
    for (const auto& r : items_)
        if (r->RemoteName() == key) return r.get();
    return nullptr;
}

void NetResources::Remove(qint32 index) {
    if (index < 1 || index > Count()) throw AppError(AppError::InvalidProcedureCall, QStringLiteral("Argomento non valido"));
    items_.erase(items_.begin() + (index - 1));
}

void NetResources::Remove(const QString& key) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if ((*it)->RemoteName() == key) {
            items_.erase(it);
            return;
        }
    throw AppError(AppError::InvalidProcedureCall, QStringLiteral("Argomento non valido"));
}

QList<NetResource*> NetResources::NewEnum() const {
    QList<NetResource*> r;
    r.reserve(qsizetype(items_.size()));
    for (const auto& i : items_) r << i.get();
    return r;
}

void NetResources::add(std::unique_ptr<NetResource> resource) {
    // The check is a linear search, so filling n children costs on the order of n² name
    // comparisons; on a duplicate the resource is destroyed without being added.
    if (Item(resource->RemoteName()))
        throw AppError(457, QStringLiteral("Questa chiave è già associata ad un elemento di questo insieme"));
    items_.push_back(std::move(resource));
}
