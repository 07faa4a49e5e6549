#include <gtest/gtest.h>

#include "AppError.h"
#include "MessageService.h"
#include "ScriptedMessageService.h"
#include "TestSupport.h"
#include "objTimer.h"

namespace {

// A periodic timer that counts its ticks, standing for the sampling that must go on under a box.
struct Ticker {
    objTimer timer;
    int ticks = 0;
    Ticker() {
        QObject::connect(&timer, &objTimer::Timer, [this] { ++ticks; });
        timer.setInterval(1000);
        timer.setEnabled(true);
    }
};

}  // namespace

TEST(ReportLater, ReturnsAtOnceAndShowsTheBoxOnceTheEventHasReturnedWhileTicksGoOn) {
    VirtualClock clock(at("2026-03-02 10:00:00"));
    ScopedScriptedMessages boxes;
    Ticker ticker;
    int ticksUnderTheBox = -1;
    boxes->setWhileOpen([&] {
        const int before = ticker.ticks;
        clock->advanceBy(60'000);  // the user answers a minute later
        ticksUnderTheBox = ticker.ticks - before;
    });

    showStandardErrorLater(QStringLiteral("PeriodoTot"), 3051, QStringLiteral("Disco pieno"));
    EXPECT_TRUE(boxes->shown().isEmpty());
    EXPECT_EQ(pendingReports(), 1);

    clock->advanceBy(20);
    ASSERT_EQ(boxes->texts(), QStringList{standardErrorText(QStringLiteral("PeriodoTot"), 3051,
                                                            QStringLiteral("Disco pieno"))});
    EXPECT_EQ(pendingReports(), 0);
    EXPECT_EQ(ticksUnderTheBox, 60);
}

TEST(ReportLater, ShowsOneBoxAtATimeAndDropsRepeatsOfAWaitingOrOpenBox) {
    VirtualClock clock(at("2026-03-02 10:00:00"));
    ScopedScriptedMessages boxes;
    int open = 0, mostOpen = 0, underTheBox = 0;
    boxes->setWhileOpen([&] {
        mostOpen = std::max(mostOpen, ++open);
        if (underTheBox++ == 0) {
            reportLater(QStringLiteral("A"));  // the box on screen: dropped
            reportLater(QStringLiteral("C"));  // new: shown after the open box closes
            clock->advanceBy(5000);
        }
        --open;
    });

    reportLater(QStringLiteral("A"));
    reportLater(QStringLiteral("B"), MsgBox::Exclamation, QStringLiteral("Attenzione!"));
    reportLater(QStringLiteral("A"));  // waiting already: dropped
    reportLater(QStringLiteral("B"), MsgBox::Exclamation, QStringLiteral("Attenzione!"));
    reportLater(QStringLiteral("B"));  // another style and title: a box of its own
    clock->advanceBy(10);

    EXPECT_EQ(boxes->texts(), (QStringList{"A", "B", "B", "C"}));
    EXPECT_EQ(boxes->shown()[1].title, QStringLiteral("Attenzione!"));
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(pendingReports(), 0);
}

// Inside a tick that yields to pending events, no box is shown, not even a waiting one, and the
// standard error box is reported instead of shown: both come once the tick is over.
TEST(ReportLater, InsideATickNothingIsShownEvenWhileItYields) {
    VirtualClock clock(at("2026-03-02 10:00:00"));
    ScopedScriptedMessages boxes;
    reportLater(QStringLiteral("A"));
    {
        TickScope tick;
        showStandardError(QStringLiteral("Totalizza"), 3051, QStringLiteral("Disco pieno"));
        clock->advanceBy(1000);  // the tick yields: the reports' turn comes and passes
        EXPECT_TRUE(boxes->shown().isEmpty());
        EXPECT_EQ(pendingReports(), 2);
    }
    clock->advanceBy(10);
    EXPECT_EQ(boxes->texts(), (QStringList{QStringLiteral("A"),
                                           standardErrorText(QStringLiteral("Totalizza"), 3051,
                                                             QStringLiteral("Disco pieno"))}));
}
