/*
 * Keeps one DataStore per process in a function-local static made on first use; installDataStore
 * swaps in a new one (an empty one for null) and returns the old, and DE() and dbDati() fail with
 * error 91 while their member is unset.
 */
#include "DataStore.h"

#include "AppError.h"

namespace {
std::unique_ptr<DataStore>& current() {
    static std::unique_ptr<DataStore> store = std::make_unique<DataStore>();
    return store;
}

[[noreturn]] void notSet() {
    throw AppError(91, QStringLiteral("Variabile oggetto o variabile del blocco With non impostata."));
}
}  // namespace

DataStore& dataStore() { return *current(); }

std::unique_ptr<DataStore> installDataStore(std::unique_ptr<DataStore> store) {
    if (!store) store = std::make_unique<DataStore>();
    std::swap(current(), store);
    return store;
}

DataEnvironment& DE() {
    if (!dataStore().DE) notSet();
    return *dataStore().DE;
}

Database& dbDati() {
    if (!dataStore().dbDati) notSet();
    return *dataStore().dbDati;
}
