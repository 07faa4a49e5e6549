/*
 * Tests KvByte's helpers. They split 32-bit values into words and 16-bit values into bytes and
 * join them back, rebuild float and double values from word patterns, copy a double to and from
 * eight bytes, and round up to a number of decimal places. A wrong array window is reported
 * through a message box captured by ScopedScriptedMessages, or raises AppError.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "AppError.h"
#include "KvByte.h"
#include "ScriptedMessageService.h"

TEST(KvByte, SplitsAndJoinsBitPatterns) {
    // The low word 0x8000 read as signed 16-bit gives -32768, while the high word 0x1234 keeps its
    // value.
    EXPECT_EQ(KvByte::LoWordLong(0x12348000), -32768);
    EXPECT_EQ(KvByte::HiWordLong(0x12348000), 0x1234);
    // The same bytes 255 and 255 join to 65535 unsigned and to -1 signed.
    EXPECT_EQ(KvByte::MakeUInteger(255, 255), 65535);
    EXPECT_EQ(KvByte::MakeInteger(255, 255), -1);
    EXPECT_EQ(KvByte::LoByte(qint16(0x80FF)), 0xFF);
    EXPECT_EQ(KvByte::HiByte(qint16(0x80FF)), 0x80);
    EXPECT_EQ(KvByte::MakeLong(-1, 0), 0xFFFF);  // no sign extension of the low word
    EXPECT_EQ(KvByte::MakeLong(0, -1), qint32(0xFFFF0000));
    // High word 0x3FF00000 with a zero low word is the bit pattern of 1.0.
    EXPECT_EQ(KvByte::MakeDouble(0, 0x3FF00000), 1.0);
    EXPECT_TRUE(std::isinf(KvByte::MakeSingle(0, qint16(0x7F80))));

    // The round trip compares bit patterns through bit_cast, so -0.0 must come back with its sign
    // and the denormal exactly; comparing with == would take -0.0 as equal to 0.0.
    for (float x : {0.0f, -0.0f, 1.5f, -3.25e7f, std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::max()}) {
        const float back = KvByte::MakeSingle(KvByte::LoWordSingle(x), KvByte::HiWordSingle(x));
        EXPECT_EQ(std::bit_cast<quint32>(back), std::bit_cast<quint32>(x));
    }
    // Each double goes to eight bytes and back through both the eight-argument and the array form.
    for (double x : {0.0, 1.0 / 3.0, -2.5e300, std::numeric_limits<double>::min()}) {
        std::array<quint8, 8> b{};
        KvByte::DoubleToByteArray(b, 0, x);
        EXPECT_EQ(KvByte::ByteToDouble(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]), x);
        EXPECT_EQ(KvByte::ByteArrayToDouble(b, 0), x);
    }
}

TEST(KvByte, ByteArrayWindowOutsideTheArray) {
    ScopedScriptedMessages messages;
    std::array<quint8, 8> b{};
    // Index 1 leaves only 7 of the 8 needed bytes: the call returns 0.0 and shows one box, whose
    // text, style and title are checked.
    EXPECT_EQ(KvByte::ByteArrayToDouble(b, 1), 0.0);
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, "Array con dimensione errata");
    EXPECT_EQ(messages->shown()[0].style, MsgBox::Exclamation);
    EXPECT_EQ(messages->shown()[0].title, "Errore!!");
    // Bounds 5..12: index 5 is the whole array, 4 lies before it.
    EXPECT_EQ(KvByte::ByteArrayToDouble(b, 5, 5), 0.0);
    EXPECT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(KvByte::ByteArrayToDouble(b, 4, 5), 0.0);
    EXPECT_EQ(messages->shown().size(), 2);
    // An index far past the array raises AppError with number Overflow, instead of showing a box.
    try {
        KvByte::ByteArrayToDouble(b, 32761);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), AppError::Overflow);
    }
    // Too short a target is refused instead of written past.
    std::array<quint8, 7> small{};
    EXPECT_THROW(KvByte::DoubleToByteArray(small, 0, 1.0), AppError);
}

TEST(KvByte, ArrotondaEccesso) {
    struct Case {
        double value;
        qint16 digits;
        double expected;
    };
    // Rounding goes toward plus infinity: -2.019 becomes -2.01. Digits -2 works in hundreds:
    // 12345.6 goes up to 12400. Exact multiples stay put even at large magnitudes, while values
    // just above one move up by one unit of the last digit.
    for (const Case& c : {Case{2.001, 2, 2.01}, Case{2.00, 2, 2}, Case{-2.019, 2, -2.01}, Case{1.2, 0, 2},
                          Case{0, 3, 0}, Case{12345.6, -2, 12400},
                          // exact multiples stay at every magnitude
                          Case{12.5, 2, 12.5}, Case{1800, 0, 1800}, Case{1024, 0, 1024}, Case{-2.01, 2, -2.01},
                          Case{1.1, 2, 1.1}, Case{123456.78, 2, 123456.78}, Case{98765432.1, 1, 98765432.1},
                          Case{1e12, 0, 1e12}, Case{4503599627370496.0, 0, 4503599627370496.0},
                          // and values just above a multiple still go up
                          Case{12.501, 2, 12.51}, Case{1800.2, 0, 1801}, Case{123456.781, 2, 123456.79},
                          Case{1e12 + 0.5, 0, 1e12 + 1}, Case{-1800.2, 0, -1800}}) {
        EXPECT_DOUBLE_EQ(KvByte::ArrotondaEccesso(c.value, c.digits), c.expected) << c.value << " " << c.digits;
    }
    // 1e308 scaled for 10 decimal places cannot be held in a double, so AppError is raised.
    EXPECT_THROW(KvByte::ArrotondaEccesso(1e308, 10), AppError);
}
