#pragma once
// The process-wide data state: the data component DE and the direct handle dbDati on Dati.mdb.
// Both exist while a configuration is open. One instance per process, reached through
// dataStore(); a test installs a fresh one with installDataStore.

#include <memory>

#include "DataEnvironment.h"
#include "Database.h"

struct DataStore {
    std::unique_ptr<DataEnvironment> DE;
    std::unique_ptr<Database> dbDati;
};

DataStore& dataStore();
// Replaces the process's data state; returns the one it replaces.
std::unique_ptr<DataStore> installDataStore(std::unique_ptr<DataStore> store);

// The current DE and dbDati; fail with error 91 when none is set.
DataEnvironment& DE();
Database& dbDati();
