#pragma once
// Test fixture: a temporary configuration folder holding copies of the template databases, and a
// fresh process data state (DE on both files, dbDati open on Dati.mdb) for the test's lifetime.
// Header-only, so the platform and the engine tests share it.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

#include "DataStore.h"

class TemplateFolder {
public:
    TemplateFolder() {
        for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
            if (!QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/") + name, path(name)))
                throw std::runtime_error(std::string("template database missing: ") + name);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString configurazione() const { return path(QStringLiteral("Configurazione.mdb")); }
    QString dati() const { return path(QStringLiteral("Dati.mdb")); }

private:
    QTemporaryDir dir_;
};

// Installs a data state on a template folder; restores the previous one on destruction.
class ScopedDataStore {
public:
    explicit ScopedDataStore(const TemplateFolder& folder, bool openDbDati = true) {
        auto store = std::make_unique<DataStore>();
        store->DE = std::make_unique<DataEnvironment>();
        store->DE->Configurazione().setFile(folder.configurazione());
        store->DE->Dati().setFile(folder.dati());
        if (openDbDati) {
            store->dbDati = std::make_unique<Database>();
            store->dbDati->Open(folder.dati());
        }
        previous_ = installDataStore(std::move(store));
    }
    ~ScopedDataStore() { installDataStore(std::move(previous_)); }
    ScopedDataStore(const ScopedDataStore&) = delete;
    ScopedDataStore& operator=(const ScopedDataStore&) = delete;

private:
    std::unique_ptr<DataStore> previous_;
};
