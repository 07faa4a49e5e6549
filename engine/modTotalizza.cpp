/*
 * Computes a tag's totals over a time window. windowSourcesOf turns the tag into the tables to
 * read and the way to combine them. Totalizza then makes sure PeriodoTot and every source table
 * have their Data index, and leaves the arithmetic to windowTotals in the database.
 */
#include "modTotalizza.h"

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "MessageService.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"

QVector<WindowSource> windowSourcesOf(const Tag& tag, WindowCombination& combination) {
    if (!tag.Virtuale()) {
        combination = WindowCombination::Plain;
        return {{tag.Nome(), 1.0}};
    }
    combination = WindowCombination::Weighted;
    // Elements 1..n; element 0 holds nothing.
    const QStringList keys = tag.KeyTagVirtuali();
    const QVector<double> coefficients = tag.ParTagVirtuali();
    QVector<WindowSource> sources;
    // The loop starts at 1 because element 0 of the key list is empty. A coefficient missing at
    // position k counts as 0: with 3 keys and 2 coefficients, k=1 uses coefficients[1] and k=2
    // gets weight 0.0.
    for (int k = 1; k < keys.size(); ++k) {
        const Tag* parametro = oTags().find(keys[k]);
        if (!parametro)
            throw AppError(91,
                           QStringLiteral("Variabile oggetto o variabile del blocco With non impostata."));
        sources.push_back({parametro->Nome(), k < coefficients.size() ? coefficients[k] : 0.0});
    }
    return sources;
}

QVector<double> Totalizza(Tag& tag, const QDateTime& Da, const QDateTime& A) {
    try {
        WindowCombination combination;
        const QVector<WindowSource> sources = windowSourcesOf(tag, combination);
        timerService().doEvents();
        ensureDataIndex(dbDati(), QStringLiteral("PeriodoTot"));
        for (const WindowSource& s : sources) ensureDataIndex(dbDati(), s.table);
        const WindowResult r = windowTotals(dbDati(), sources, combination, Da, A);
        timerService().doEvents();
        return QVector<double>(r.begin(), r.end());
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("Totalizza"), e);
        return {};
    }
}
