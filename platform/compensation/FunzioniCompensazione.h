#pragma once
// Numbered compensation functions: the factor by which a tag's scaled value is multiplied, from up
// to three other tags' values (parameters) and three constants of the tag.
//
// Units: pressures in bar, temperatures in degrees Celsius. Pressures read from tags are gauge
// (relative to the atmosphere); they are made absolute with the function's atmospheric pressure
// constant. Each function says which of its constants are gauge and which absolute.
//
// A function number that does not exist reports -1 parameters and -1 constants and a factor of 0,
// so that a tag bound to it reads 0 instead of a value that silently lacks its compensation.
// A factor that cannot be computed (an absolute temperature or pressure of zero or below, a value
// that is not a number) is 0 for the same reason.

#include <QString>
#include <QStringList>

class FunzioniCompensazione {
public:
    enum Funzione : qint32 {
        Nessuna = 0,                 // factor 1
        FattoreFisso = 1,            // factor c1
        GasCondizioniRif = 2,        // ideal gas: line volume flow to reference conditions
        PressioneDifferenziale = 3,  // differential-pressure meter: density correction
        LiquidoTemperatura = 4,      // liquid volume to the reference temperature
    };

    // Standard atmosphere in bar, used where a pressure constant is left at 0.
    static constexpr double AtmosferaStandard = 1.01325;
    // 0 degrees Celsius in kelvin.
    static constexpr double ZeroCelsius = 273.15;

    // Names of the functions; index = function number, from 0 to the last.
    QStringList NomiFunzioni() const;
    // Labels of the tag parameters of function k; element i - 1 labels parameter i.
    QStringList NomiParametri(qint32 k) const;
    // Labels of the constants of function k; element i - 1 labels constant i.
    QStringList NomiCostanti(qint32 k) const;
    qint16 NumeroParametri(qint32 k) const;
    qint16 NumeroCostanti(qint32 k) const;
    // The factor of function k; p1..p3 are the parameter tags' scaled values (0 past the function's
    // count), c1..c3 the tag's constants.
    double FattoreK(qint16 k, double p1, double p2, double p3, double c1, double c2, double c3) const;
};

// The one instance of the process, created on first use. Stateless, so tests use it as it is.
FunzioniCompensazione& funzioniCompensazione();
