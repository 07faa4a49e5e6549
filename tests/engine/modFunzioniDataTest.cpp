// Calendar helpers and durations as text.

#include <gtest/gtest.h>

#include <QLocale>

#include "TestSupport.h"
#include "modFunzioniData.h"
#include "modVerificaTesto.h"

namespace {

// Each case pairs a helper with an input and its expected output, both parsed by at(). The cases
// cover the mid-month helpers reaching the 15th at midnight from the 31st and across a year end,
// and the step back onto 29 February 2024.
TEST(FunzioniData, CalendarHelpers) {
    const struct {
        QDateTime (*f)(const QDateTime&);
        const char* in;
        const char* out;
    } cases[] = {
        {MetaMesePrec, "2025-03-31 12:00:00", "2025-02-15 00:00:00"},
        {MetaMesePrec, "2025-01-10 08:00:00", "2024-12-15 00:00:00"},
        {MetaMeseSucc, "2024-12-20 23:59:59", "2025-01-15 00:00:00"},
        {MetaMeseSucc, "2025-01-31 00:00:00", "2025-02-15 00:00:00"},
        {GiornoPrecedente, "2024-03-01 10:00:00", "2024-02-29 00:00:00"},
        {GiornoPrecedente, "2025-01-01 00:00:00", "2024-12-31 00:00:00"},
        {InizioMese, "2025-03-31 23:59:59", "2025-03-01 00:00:00"},
        {SoloData, "2025-10-26 02:30:00", "2025-10-26 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f(at(c.in)), at(c.out)) << c.in;
}

// The result counts whole wall-clock days since the 1st plus the time of day. For example, 3
// January at midnight is 2 × 86400 = 172800.
TEST(FunzioniData, SecondsFromTheStartOfTheMonthCountWallClockDays) {
    EXPECT_EQ(SecondiDaInizioMese(at("2025-01-01 00:00:15")), 15);
    EXPECT_EQ(SecondiDaInizioMese(at("2025-01-03 00:00:00")), 172800);
    // Across the change to summer time the wall clock still counts 86400 s a day.
    EXPECT_EQ(SecondiDaInizioMese(at("2025-03-31 00:00:00")), 30 * 86400);
}

// FormatOre takes its seconds by reference. A negative input is clamped to 0 and written back,
// while 5400 s gives 1.50 h and is left unchanged. FormatGiorni divides by 86400, so 129600 gives
// 1.50.
TEST(FunzioniData, DurationsAsHoursAndDays) {
    const QString sep = SeparatoreDecimale();
    qint32 s = -50;
    EXPECT_EQ(FormatOre(s), "0" + sep + "00");
    EXPECT_EQ(s, 0);
    s = 5400;
    EXPECT_EQ(FormatOre(s), "1" + sep + "50");
    EXPECT_EQ(s, 5400);
    s = 36000000;  // no thousands separator
    EXPECT_EQ(FormatOre(s), "10000" + sep + "00");
    EXPECT_EQ(FormatGiorni(129600), "1" + sep + "50");
    EXPECT_EQ(FormatGiorni(0), "0" + sep + "00");

    // The default locale is saved and set back afterwards so later tests keep theirs. Under
    // Italian the decimal mark is a comma and no grouping appears even at 1234 days.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    s = 5400;
    EXPECT_EQ(FormatOre(s), QStringLiteral("1,50"));
    EXPECT_EQ(FormatGiorni(86400 * 1234), QStringLiteral("1234,00"));
    QLocale::setDefault(saved);
}

}  // namespace
