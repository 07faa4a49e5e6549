#pragma once
// Fixtures shared by the test executables.

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "TimerService.h"
#include "VirtualTimerService.h"

// Installs a virtual clock for the lifetime of the object and restores the previous service.
class VirtualClock {
public:
    explicit VirtualClock(const QDateTime& start);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    VirtualTimerService* operator->() { return clock_; }
    VirtualTimerService& operator*() { return *clock_; }
    QDateTime now() const { return clock_->localTime(); }

private:
    VirtualTimerService* clock_;
    std::unique_ptr<TimerService> previous_;
};

// A local date-time from text "yyyy-MM-dd hh:mm:ss[.zzz]".
QDateTime at(const char* text);

// What a call threw: its error number (0 when it threw nothing) and, in *description, its text.
qint64 errorOf(const std::function<void()>& f, QString* description = nullptr);

// Runs the real event loop, sleeping between events, until `done` or `ms` pass (what arrives from
// a real peer or a real timer comes on its time). True when done.
bool spinUntil(const std::function<bool()>& done, int ms = 5000);

// File modes do not bind the superuser, so a test of a file that refuses writes would prove
// nothing under root (CI runs so). Within this object's life, a process running as root acts as
// the ordinary user "nobody" (real and effective ids; the saved ones stay root, which takes the
// process back afterwards); the given paths, a test's own folder and files, are handed to that
// user first. Under any other user it changes nothing.
class OrdinaryUser {
public:
    explicit OrdinaryUser(const QStringList& paths);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // Empty when the checks run as an ordinary user; otherwise why they cannot.
    QString unavailable() const { return unavailable_; }

private:
    bool switched_ = false;
    QString unavailable_;
};
