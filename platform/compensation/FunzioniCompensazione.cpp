#include "FunzioniCompensazione.h"

#include <cmath>
#include <iterator>

namespace {

struct Definizione {
    const char* nome;
    QStringList parametri;
    QStringList costanti;
};

const Definizione kFunzioni[] = {
    // 0: no compensation.
    {"Nessuna compensazione", {}, {}},
    // 1: fixed factor, F = c1 (dimensionless).
    {"Fattore costante", {}, {"Fattore"}},
    // 2: ideal gas, volume flow measured at line conditions brought to reference conditions:
    //      F = (p + Patm) / Pref * (Tref + 273.15) / (t + 273.15)
    //    p line pressure [bar gauge], t line temperature [degC]; Pref reference pressure [bar abs],
    //    Tref reference temperature [degC], Patm atmospheric pressure [bar abs].
    //    Pref or Patm left at 0 mean 1.01325 bar; Tref 0 is 0 degC, so with every constant left
    //    empty the result is the flow at normal conditions (0 degC, 1.01325 bar abs).
    {"Gas: portata a condizioni di riferimento (P, T)",
     {"Pressione di linea (bar rel.)", "Temperatura di linea (°C)"},
     {"Pressione di riferimento (bar ass.)", "Temperatura di riferimento (°C)",
      "Pressione atmosferica (bar)"}},
    // 3: differential-pressure meter (orifice, venturi, nozzle) scaled for a design density, mass or
    //    reference-volume flow corrected for the actual line density of an ideal gas. Only for a
    //    flow in mass or in reference volume: a flow in line volume needs sqrt(rho_design / rho).
    //      F = sqrt(rho / rho_design) = sqrt((p + Patm) / (Pd + Patm) * (Td + 273.15) / (t + 273.15))
    //    p line pressure [bar gauge], t line temperature [degC]; Pd design pressure [bar gauge],
    //    Td design temperature [degC], Patm atmospheric pressure [bar abs], 0 means 1.01325 bar.
    {"Misuratore a pressione differenziale, portata in massa o a condizioni di riferimento: correzione di P e T",
     {"Pressione di linea (bar rel.)", "Temperatura di linea (°C)"},
     {"Pressione di progetto (bar rel.) - solo portata in massa o di riferimento",
      "Temperatura di progetto (°C) - solo portata in massa o di riferimento", "Pressione atmosferica (bar)"}},
    // 4: liquid volume at line temperature brought to the reference temperature by a mean
    //    volumetric expansion coefficient, V(t) = V(Tref) * (1 + beta * (t - Tref)):
    //      F = 1 / (1 + beta * (t - Tref))
    //    t line temperature [degC]; beta volumetric expansion coefficient [1/degC] (water near
    //    20 degC about 0.00021, light oil products about 0.00095), Tref reference temperature
    //    [degC] (commonly 15 or 20).
    {"Liquido: volume a temperatura di riferimento",
     {"Temperatura di linea (°C)"},
     {"Coefficiente di dilatazione (1/°C)", "Temperatura di riferimento (°C)"}},
};

constexpr int kNumeroFunzioni = static_cast<int>(std::size(kFunzioni));

bool esiste(qint64 k) { return k >= 0 && k < kNumeroFunzioni; }

double oppure(double value, double fallback) { return value == 0.0 ? fallback : value; }

// A factor that is not a finite number counts as "cannot be computed".
double finito(double f) { return std::isfinite(f) ? f : 0.0; }

}  // namespace

QStringList FunzioniCompensazione::NomiFunzioni() const {
    QStringList nomi;
    for (const Definizione& d : kFunzioni) nomi << QString::fromUtf8(d.nome);
    return nomi;
}

QStringList FunzioniCompensazione::NomiParametri(qint32 k) const {
    return esiste(k) ? kFunzioni[k].parametri : QStringList{};
}

QStringList FunzioniCompensazione::NomiCostanti(qint32 k) const {
    return esiste(k) ? kFunzioni[k].costanti : QStringList{};
}

qint16 FunzioniCompensazione::NumeroParametri(qint32 k) const {
    return esiste(k) ? static_cast<qint16>(kFunzioni[k].parametri.size()) : qint16(-1);
}

qint16 FunzioniCompensazione::NumeroCostanti(qint32 k) const {
    return esiste(k) ? static_cast<qint16>(kFunzioni[k].costanti.size()) : qint16(-1);
}

double FunzioniCompensazione::FattoreK(qint16 k, double p1, double p2, double p3, double c1, double c2,
                                       double c3) const {
    switch (k) {
        case Nessuna:
            return 1.0;
        case FattoreFisso:
            return finito(c1);
        case GasCondizioniRif: {
            const double pAtm = oppure(c3, AtmosferaStandard);
            const double pAss = p1 + pAtm;
            const double pRif = oppure(c1, AtmosferaStandard);
            const double tAss = p2 + ZeroCelsius;
            const double tRif = c2 + ZeroCelsius;
            if (!(pAss > 0 && pRif > 0 && tAss > 0 && tRif > 0)) return 0.0;
            return finito(pAss / pRif * tRif / tAss);
        }
        case PressioneDifferenziale: {
            const double pAtm = oppure(c3, AtmosferaStandard);
            const double pAss = p1 + pAtm;
            const double pProg = c1 + pAtm;
            const double tAss = p2 + ZeroCelsius;
            const double tProg = c2 + ZeroCelsius;
            if (!(pAss > 0 && pProg > 0 && tAss > 0 && tProg > 0)) return 0.0;
            return finito(std::sqrt(pAss / pProg * tProg / tAss));
        }
        case LiquidoTemperatura: {
            const double espansione = 1.0 + c1 * (p1 - c2);
            return espansione > 0 ? finito(1.0 / espansione) : 0.0;
        }
        default:
            return 0.0;
    }
}

FunzioniCompensazione& funzioniCompensazione() {
    static FunzioniCompensazione instance;
    return instance;
}
