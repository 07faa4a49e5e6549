#pragma once
// The groups of an OPC UA server as subscriptions, and how they come back after the connection was
// lost.
//
// A subscription keeps what its group holds (its rate, its items) and brings the server in line with
// it. While the connection is down nothing is sent; what the group changed meanwhile is sent when it
// is back. A subscription id is trusted only on the session that gave it:
//
//   lost ──► the session taken over ──► the server asked whether it still holds the subscription
//        │                                  (ModifySubscription): yes ─► caught up and read
//        │                                                             no ──► made anew
//        └─► a new session ──► the same server: moved over (TransferSubscriptions) ─► caught up, read
//                          │                     what did not move over ─────────────► made anew
//                          └─► a restarted server: every subscription made anew
//
// "Caught up" sends what the group changed meanwhile; "read" reads the current value of every item
// the server kept, since a server notifies only changes and a value that stood still during the
// outage would otherwise never come. A subscription made anew gets its values with its new
// monitored items. A transfer or a re-creation that is lost with the connection stays owed to the
// next one, whatever session that brings. Groups made while the server cannot be reached, or while
// subscriptions of an older session are being moved over, are made once that is settled, so that
// a new subscription never takes an id that an old one is still asked about.
//
// A subscription the server drops while connected (it timed out, or a Publish finds none) is made
// anew on the same session. A Publish answered with a fault is not sent again at once: the next one
// waits, longer each time; a server that keeps failing them longer than the subscriptions'
// keep-alive is treated as one that stopped answering (the connection is made again), and one that
// says the session cannot be used as one that lost it.
//
// Items the server refuses as unknown (it may still be loading its address space), or whose request
// it refuses whole, are asked for again, waiting longer each time, and at every reconnection. Every
// request that carries a list of items is cut to what the server takes in one call
// (UaBackend::sendInRuns).

#include <QHash>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <map>
#include <memory>
#include <unordered_map>

#include "OpcServerBackend.h"
#include "UaBinary.h"

class UaBackend;
class UaSubscriptions;

class UaSubscription final : public OpcSubscription {
public:
    UaSubscription(UaBackend* backend, UaSubscriptions* all, OpcSubscriptionSink* sink, qint32 updateRate);
    ~UaSubscription() override;

    qint32 setUpdateRate(qint32 ms) override;
    void setActive(bool on) override;
    void addItem(qint32 serverHandle, const QString& itemID) override;
    void removeItem(qint32 serverHandle) override;
    void setItemActive(qint32 serverHandle, bool on) override;
    void refresh() override;

    // --- from UaSubscriptions ---
    quint32 id() const { return id_; }
    quint64 session() const { return session_; }
    bool creating() const { return creating_; }
    bool settling() const { return confirming_ || transferring_; }
    std::weak_ptr<int> guard() const { return guard_; }
    quint32 keepAliveMs() const;
    void dataChange(quint32 clientHandle, const ua::DataValue& value, bool republished);
    // The connection is gone: every item is out of line.
    void connectionLost();
    // The session its id belongs to is gone with a server that restarted: the id means nothing now.
    void forgetServer() { id_ = 0; }
    // On a session taken over: asks the server whether it still holds the subscription.
    void confirm();
    // A TransferSubscriptions for it is under way, or was answered: kept (moved over to this
    // session), unsure (the server says there is nothing to do: confirmed), or not kept (made anew).
    void transferring() { transferring_ = true; }
    void transferLost() { transferring_ = false; }
    enum class Transfer { Kept, Unsure, NotKept };
    void transferred(Transfer result);
    // The server no longer holds it (it said so, or the subscription timed out): made anew.
    void goneFromServer();
    // Made on the server at the group's rate, with every monitored item under its client handle.
    void recreate();

private:
    struct Item {
        QString itemID;
        ua::NodeId node;
        bool monitored = false;  // a node id: a monitored item on the server
        quint32 monitoredId = 0;
        bool sent = false;     // its CreateMonitoredItems is under way
        bool refused = false;  // the server refused it on this session
        // Refused as unknown (retryMs > 0): asked for again at retryAt (ms, steady clock), after
        // waiting retryMs.
        qint64 retryAt = 0;
        int retryMs = 0;
        bool active = true;
        bool hasReading = false;
        quint32 changes = 0;  // readings taken from the server, so that a read answered late is
                              // never taken over a newer one
        OpcReading latest;
    };

    bool onServer() const;
    void writeCreate(ua::UaWriter& w) const;
    void writeModify(ua::UaWriter& w) const;
    quint32 lifetimeCount() const;
    void readCreated(ua::UaReader& r);
    void create();
    void resumeOnServer();
    void modifyLater();
    void requeueMissing();
    void flush();
    void sendCreates(const QVector<qint32>& queued);
    void created(const QVector<qint32>& batch, double sampling, quint32 status, ua::UaReader* r);
    void define(const QVector<ua::NodeId>& nodes, const QVector<qint32>& handles);
    void sendDeletes(const QVector<quint32>& queued);
    void checkMonitoredItems();
    void resample();
    void readValues(const QVector<qint32>& handles);
    void readAllValues();
    // The server refused the item (`wholeRequest`: refused the request that carried it).
    void refuse(qint32 handle, quint32 status, bool wholeRequest = false);
    void retryRefused();
    void armRetry();
    void askRefusedAgain();
    void failItem(qint32 handle, quint32 status);
    void take(Item& item, qint32 handle, const ua::DataValue& value);
    void queue(qint32 handle);
    void queueAllLatest();
    void deliver();

    UaBackend* backend_;
    UaSubscriptions* all_;
    OpcSubscriptionSink* sink_;
    quint32 id_ = 0;
    quint64 session_ = 0;  // the session id_ was given on (UaSubscriptions::session())
    qint32 requested_;
    qint32 revised_;
    quint32 keepAliveCount_ = 5;
    bool active_ = true;
    bool creating_ = false;      // a CreateSubscription is under way
    bool confirming_ = false;    // the server is being asked whether it holds it
    bool transferring_ = false;  // a TransferSubscriptions is under way
    bool checking_ = false;      // the server is being asked for its monitored items
    bool unsure_ = false;        // requests were lost with the connection: the server's items are unknown
    bool rateOwed_ = false;      // the server has not heard the group's rate yet
    bool samplingOwed_ = false;  // the monitored items have not heard it yet
    std::unordered_map<qint32, Item> items_;
    QVector<qint32> toCreate_;
    QVector<quint32> toDelete_;
    QVector<OpcItemUpdate> outbox_;
    QTimer flushTimer_;
    QTimer deliverTimer_;
    QTimer retryTimer_;
    std::shared_ptr<int> guard_ = std::make_shared<int>(0);
};

// The subscriptions of one backend: which is which on the current session, Publish and the
// notifications it brings, and the way back after a reconnection.
class UaSubscriptions {
public:
    explicit UaSubscriptions(UaBackend* backend);

    // The current session, counted: an id is valid only on the session it was given on.
    quint64 session() const { return session_; }
    // Subscriptions of an older session are being moved over: none is made meanwhile.
    bool moving() const { return transfers_ > 0; }

    // --- from the backend ---
    // The connection broke: every item is out of line; Publish requests are gone with it.
    void connectionLost();
    // A new session: the subscriptions' ids belong to the old one. On the same server they are
    // moved over; a server that restarted (or may have) knows none of them.
    void newSession(bool sameServer);
    // A connection was taken: the subscriptions come back as the header says.
    void restore(bool resumed);

    // --- from the subscriptions ---
    void attach(UaSubscription* s) { all_.insert(s); }
    void detach(UaSubscription* s) { all_.remove(s); }
    void registerId(quint32 id, UaSubscription* s);
    void unregisterId(quint32 id);
    // A subscription of this session the groups no longer want: deleted now, or when the session
    // is back.
    void discard(quint32 id);
    // A CreateSubscription whose answer was lost with the connection: if the session comes back,
    // the first subscription of it that nobody knows is deleted.
    void noteStrayCreate() { ++strays_; }
    void ensurePublishing();
    // Makes the subscriptions that have none on the server, unless subscriptions of an older
    // session are still being moved over.
    void createMissing();

private:
    void transfer(const QVector<UaSubscription*>& owed);
    void publish();
    // A Publish the server answered with a fault: the next waits, longer each time; a server that
    // fails them past the subscriptions' keep-alive is one that no longer serves them.
    void publishFailed(quint32 status);
    void resetPublishFailures();
    // The longest keep-alive of the subscriptions (ms): a server sends something at least this often.
    quint32 keepAliveMs() const;
    // `registered`: the registrations made before the Publish was sent.
    void onPublishResponse(quint32 status, ua::UaReader* r, quint64 registered);
    void handleNotification(quint32 subscriptionId, quint32 sequence, ua::UaReader& r, bool fresh);
    void republish(quint32 subscriptionId, quint32 sequence);

    struct Ack {
        quint32 subscription;
        quint32 sequence;
    };
    UaBackend* backend_;
    QSet<UaSubscription*> all_;  // every live subscription, made on the server or not
    struct Registered {
        UaSubscription* s;
        quint64 at;  // registrations_ when it was registered
    };
    std::map<quint32, Registered> byId_;  // by id, those whose id is of the current session
    quint64 registrations_ = 0;
    quint64 session_ = 1;
    int transfers_ = 0;  // TransferSubscriptions under way
    QVector<Ack> acks_;
    int publishOutstanding_ = 0;
    int publishTarget_ = 2;
    QTimer publishWait_;        // runs while the next Publish waits after a fault
    int publishWaitMs_ = 0;     // the last wait (0: no fault since a Publish was answered)
    qint64 failingSince_ = -1;  // steady ms of the first fault in a row (-1: none)
    qint64 lastFailure_ = 0;    // steady ms of the last fault
    std::map<quint32, quint32> lastSequence_;
    QVector<quint32> orphans_;  // subscriptions of deleted groups, to delete when the session returns
    int strays_ = 0;
    QSet<quint32> strayIds_;  // strays deleted (their last notifications may still come)
};
