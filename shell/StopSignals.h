#pragma once
// The termination signals (SIGTERM from kill or the session's end, SIGINT from Ctrl+C, SIGHUP from
// a closed terminal) turned into an ordinary event of the user-interface thread. The signal handler
// only writes the signal's number into a socket pair; a notifier on the other end raises
// stopRequested from the event loop, where the program can leave as File > Esci does.
#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; the destructor gives them back their previous handling.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

signals:
    void stopRequested(int signalNumber);

private:
    void readSignals();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
