#pragma once
// What the benchmarks of the engine alone share: process figures, the data store made from the
// template databases, and the simulation server's items in groups.

#include <QDateTime>
#include <QString>
#include <QStringList>

class QTemporaryDir;
class VirtualTimerService;

namespace bench {

// CPU time of the process, in seconds.
double cpuSeconds();
// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when it cannot be read.
long statusKb(const char* key);
// The peak of resident memory (VmHWM) starts again from what is resident now.
void restartPeak();

// Installs a virtual clock at `start` as the process's timer service.
VirtualTimerService& installClock(const QDateTime& start);

// Copies the template Configurazione.mdb and Dati.mdb into `dir` and installs them as the program's
// data store; Configurazione.mdb in write-ahead-log mode when configWal.
void installStore(const QTemporaryDir& dir, bool configWal);

// Connects the simulation server as server "S1" with groups "G1", "G2", ... of `items` each, as many
// as `tags` tags need (tag n reads items[(n - 1) % items.size()] of group (n - 1) / items.size() + 1).
void connectSimulation(int tags, const QStringList& items);
// The StrItemOPC of tag n (from 1) on the groups connectSimulation made.
QString itemOfTag(int n, const QStringList& items);
// Rows of Configurazione.mdb for tags "T1".."T<tags>" (IDs 1..tags) on those items, sampling every
// second in 0..100000; every squareRootEvery-th tag takes the square root (0: none), inside the
// caller's transaction.
void addTagRows(int tags, const QStringList& items, int squareRootEvery);

}  // namespace bench
