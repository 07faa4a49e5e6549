// The wall-clock ticks of a plant on the program's own timer service, in real time: `tags` tick
// timers of one second (as every tag has), each re-aimed at its tick, and nothing else. Prints the
// process CPU time per second and how late the ticks came after their whole second.
//
//   bench_timers [tags] [seconds]

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "EnginePlant.h"
#include "TimerService.h"
#include "TimerSync.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tags = argc > 1 ? atoi(argv[1]) : 8000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 10;

    std::vector<std::unique_ptr<TimerSync>> timers;
    std::vector<qint64> lateMs;
    lateMs.reserve(size_t(tags) * size_t(seconds + 2));
    qint64 ticks = 0;
    for (int i = 0; i < tags; ++i) {
        auto t = std::make_unique<TimerSync>();
        t->setInterval(1);
        t->setPeriodoMedia(30);
        t->setTickHandler([&](bool, bool, const QDateTime&) {
            ++ticks;
            lateMs.push_back(timerService().currentMSecsSinceEpoch() % 1000);
        });
        timers.push_back(std::move(t));
    }
    double cpu0 = 0;
    qint64 ticks0 = 0;
    // The first seconds settle the timers; the span measured starts after them.
    QTimer::singleShot(3000, [&] {
        cpu0 = bench::cpuSeconds();
        ticks0 = ticks;
        lateMs.clear();
    });
    QTimer::singleShot(3000 + seconds * 1000, [&] {
        const double cpu = bench::cpuSeconds() - cpu0;
        std::sort(lateMs.begin(), lateMs.end());
        const auto at = [&](double q) { return lateMs.empty() ? 0 : lateMs[size_t(q * double(lateMs.size() - 1))]; };
        std::printf("tags %d, %d s: %lld ticks, CPU %.1f ms per second\n", tags, seconds,
                    static_cast<long long>(ticks - ticks0), 1000 * cpu / seconds);
        std::printf("tick after its whole second: median %lld ms, 99%% %lld ms, last %lld ms\n",
                    static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)),
                    static_cast<long long>(at(1.0)));
        QCoreApplication::exit(0);
    });
    for (auto& t : timers) t->setEnabled(true);
    return QCoreApplication::exec();
}
