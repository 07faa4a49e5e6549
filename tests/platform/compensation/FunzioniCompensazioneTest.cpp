#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "FunzioniCompensazione.h"

namespace {

using F = FunzioniCompensazione;

struct FactorCase {
    const char* name;
    qint16 k;
    double p1, p2, p3, c1, c2, c3;
    double expected;
};

// Expected factors worked out by hand from the formulas in the header comments.
const FactorCase kFactorCases[] = {
    {"NoCompensationIsOne", F::Nessuna, 12, 34, 56, 7, 8, 9, 1.0},
    {"FixedFactorIsTheFirstConstant", F::FattoreFisso, 0, 0, 0, 0.95, 3, 4, 0.95},
    // 4 bar g at 20 degC to 0 degC / 1.01325 bar abs: 5.01325 / 1.01325 * 273.15 / 293.15
    {"GasToNormalConditionsWithEmptyConstants", F::GasCondizioniRif, 4, 20, 0, 0, 0, 0, 4.610139386709588},
    // Line at atmosphere (1.0 bar) and at the reference temperature: only the pressure ratio.
    {"GasAtReferenceTemperatureWithLocalAtmosphere", F::GasCondizioniRif, 0, 15, 0, 1.01325, 15, 1.0,
     0.9869232667160128},
    {"GasFullVacuumCannotBeComputed", F::GasCondizioniRif, -1.01325, 20, 0, 0, 0, 0, 0.0},
    {"GasAtAbsoluteZeroCannotBeComputed", F::GasCondizioniRif, 4, -273.15, 0, 0, 0, 0, 0.0},
    {"GasNegativeReferencePressureCannotBeComputed", F::GasCondizioniRif, 4, 20, 0, -2, 0, 0, 0.0},
    {"DifferentialPressureAtDesignConditionsIsOne", F::PressioneDifferenziale, 4, 20, 0, 4, 20, 0, 1.0},
    // 9 bar g against a design of 4 bar g, same temperature: sqrt(10.01325 / 5.01325)
    {"DifferentialPressureHigherLinePressure", F::PressioneDifferenziale, 9, 20, 0, 4, 20, 0,
     1.4132788132352228},
    // and colder than the design 50 degC at 0 degC: times sqrt(323.15 / 273.15)
    {"DifferentialPressureColderLine", F::PressioneDifferenziale, 9, 0, 0, 4, 50, 0, 1.5371962846161051},
    {"DifferentialPressureVacuumCannotBeComputed", F::PressioneDifferenziale, -2, 20, 0, 4, 20, 0, 0.0},
    // 1 / (1 + 0.001 * (35 - 15))
    {"LiquidWarmerThanReference", F::LiquidoTemperatura, 35, 0, 0, 0.001, 15, 0, 1 / 1.02},
    {"LiquidAtReferenceIsOne", F::LiquidoTemperatura, 15, 0, 0, 0.001, 15, 0, 1.0},
    {"LiquidImpossibleContractionCannotBeComputed", F::LiquidoTemperatura, -985, 0, 0, 0.001, 15, 0, 0.0},
    {"UnknownFunctionIsZero", 5, 1, 1, 1, 1, 1, 1, 0.0},
    {"NegativeFunctionIsZero", -1, 1, 1, 1, 1, 1, 1, 0.0},
    {"NotANumberIsZero", F::FattoreFisso, 0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0.0},
    {"InfiniteIsZero", F::GasCondizioniRif, std::numeric_limits<double>::infinity(), 20, 0, 0, 0, 0, 0.0},
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class FattoreK : public testing::TestWithParam<FactorCase> {};

TEST_P(FattoreK, MatchesTheHandComputedFactor) {
    const FactorCase& c = GetParam();
    const double f = funzioniCompensazione().FattoreK(c.k, c.p1, c.p2, c.p3, c.c1, c.c2, c.c3);
    EXPECT_NEAR(f, c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Functions, FattoreK, testing::ValuesIn(kFactorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The factors against physics worked out without them: densities of dry air from the ideal gas
// law (rho = p M / (R T)), checked against the handbook values, then the conservation of mass.
TEST(FunzioniCompensazione, FactorsAgreeWithTextbookCases) {
    constexpr double R = 8.314462618;  // J/(mol K)
    constexpr double M = 0.0289647;    // kg/mol, dry air
    auto rho = [&](double pBarAbs, double tCelsius) { return pBarAbs * 1e5 * M / (R * (tCelsius + 273.15)); };
    EXPECT_NEAR(rho(1.01325, 0), 1.2922, 5e-4) << "air at 0 degC, 1 atm";
    EXPECT_NEAR(rho(1.01325, 20), 1.2041, 5e-4) << "air at 20 degC, 1 atm";
    const auto& fk = funzioniCompensazione();

    // 100 m3/h of air measured at 4 bar g and 35 degC: the same mass at 0 degC and 1.01325 bar abs.
    const double massa = 100 * rho(5.01325, 35);
    EXPECT_NEAR(100 * fk.FattoreK(F::GasCondizioniRif, 4, 35, 0, 0, 0, 0), massa / rho(1.01325, 0), 1e-9);
    // ... and at a reference of 15 degC, 1 bar abs, with a local atmosphere of 0.98 bar.
    EXPECT_NEAR(100 * fk.FattoreK(F::GasCondizioniRif, 4, 35, 0, 1.0, 15, 0.98),
                100 * rho(4.98, 35) / rho(1.0, 15), 1e-9);

    // An orifice gives q_m = C sqrt(dp rho). Its scale was made for air at 4 bar g and 20 degC; the
    // line runs at 7 bar g and 45 degC, so the true mass flow is the scale's times
    // sqrt(rho_line / rho_design).
    const double cDp = 3.7;  // any meter constant
    const double dp = 0.25;
    const double scala = cDp * std::sqrt(dp * rho(5.01325, 20));
    const double vera = cDp * std::sqrt(dp * rho(8.01325, 45));
    EXPECT_NEAR(scala * fk.FattoreK(F::PressioneDifferenziale, 7, 45, 0, 4, 20, 0), vera, 1e-9);

    // 1000 l of light oil (beta 0.00095 /degC) measured at 40 degC: at 15 degC it takes
    // 1000 / (1 + 0.00095 * 25) = 976.80 l; the linear cut 1 - beta dt would give 976.25 l.
    EXPECT_NEAR(1000 * fk.FattoreK(F::LiquidoTemperatura, 40, 0, 0, 0.00095, 15, 0), 976.801, 1e-3);
    // Heated back to 40 degC the reference volume gives the measured litres again.
    const double v15 = 1000 * fk.FattoreK(F::LiquidoTemperatura, 40, 0, 0, 0.00095, 15, 0);
    EXPECT_NEAR(v15 * (1 + 0.00095 * 25), 1000, 1e-9);
}

}  // namespace

TEST(FunzioniCompensazione, EveryFunctionHasNamesAndCountsTheEditorsCanUse) {
    const F& f = funzioniCompensazione();
    const QStringList nomi = f.NomiFunzioni();
    ASSERT_EQ(nomi.size(), 5);
    EXPECT_EQ(nomi[F::Nessuna], QStringLiteral("Nessuna compensazione"));
    for (qint32 k = 0; k < nomi.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(nomi[k].isEmpty());
        EXPECT_EQ(f.NumeroParametri(k), f.NomiParametri(k).size());
        EXPECT_EQ(f.NumeroCostanti(k), f.NomiCostanti(k).size());
        EXPECT_GE(f.NumeroParametri(k), 0);
        EXPECT_LE(f.NumeroParametri(k), 3);
        EXPECT_LE(f.NumeroCostanti(k), 3);
        for (const QString& label : f.NomiParametri(k) + f.NomiCostanti(k)) EXPECT_FALSE(label.isEmpty());
    }
    // The plain factor has no tag parameter but a constant, so a tag applies it.
    EXPECT_EQ(f.NumeroParametri(F::FattoreFisso), 0);
    EXPECT_EQ(f.NumeroCostanti(F::FattoreFisso), 1);
    EXPECT_EQ(f.NumeroCostanti(F::Nessuna), 0);
    EXPECT_EQ(f.NomiParametri(F::GasCondizioniRif).value(0), QStringLiteral("Pressione di linea (bar rel.)"));
}

TEST(FunzioniCompensazione, UnknownNumbersReportNoUsableCounts) {
    const F& f = funzioniCompensazione();
    for (qint32 k : {-1, 5, 1000}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f.NumeroParametri(k), -1);
        EXPECT_EQ(f.NumeroCostanti(k), -1);
        EXPECT_TRUE(f.NomiParametri(k).isEmpty());
        EXPECT_TRUE(f.NomiCostanti(k).isEmpty());
    }
}
