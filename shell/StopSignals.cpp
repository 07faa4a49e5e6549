/*
 * Routes termination signals into the Qt event loop through a socket pair: the handler writes one
 * byte and the notifier reads it on the other end.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Shared with the handler, which has no way to reach the object; it is -1 while no instance is
// listening.
int writeEnd = -1;
// The handling each signal had before; the destructor restores it.
struct sigaction previous[std::size(kSignals)];

// Runs in the signal's context: one async-signal-safe write, nothing else.
void onSignal(int number) {
    // write may change errno, and the interrupted code could be reading errno at that moment.
    const int saved = errno;
    // A signal number fits in one byte, so each signal is carried by a single byte.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
        // Without the pair, no handler is installed and the destructor does nothing.
        fds_[0] = fds_[1] = -1;
        return;
    }
    // Neither end may block: the handler must return at once, the reader stops when all is read.
    for (const int fd : fds_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    writeEnd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
    if (fds_[0] < 0) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    writeEnd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void StopSignals::readSignals() {
    unsigned char bytes[16];
    ssize_t n;
    // Reads until the non-blocking socket is empty. Several signals can be waiting, and each one
    // raises its own stopRequested.
    while ((n = ::read(fds_[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) emit stopRequested(bytes[i]);
}
