#pragma once
// A program folder with the template databases, a configuration folder, a fresh shell state,
// scripted message boxes and a virtual clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DataStore.h"
#include "EngineState.h"
#include "Ini.h"
#include "OpcClientState.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "TestSupport.h"

class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() : clock(at("2026-03-10 10:20:07")) {
        programDir = root.filePath("bin");
        configDir = root.filePath("impianto");
        QDir().mkpath(programDir);
        QDir().mkpath(configDir);
        installTemplates();
        resetShellState(programDir);
        // Fresh engine, OPC and data state on the virtual clock (the simulation server included).
        resetEngineState();
        resetOpcClientState();
        installDataStore(std::make_unique<DataStore>());
    }
    ~ShellFixture() override {
        resetEngineState();
        installDataStore(std::make_unique<DataStore>());
        resetOpcClientState();
        resetShellState();
    }

    // The templates of the build when there are any, else stand-in files.
    void installTemplates() {
        for (const char* name : {"Configurazione.mdb", "Dati.mdb"}) {
            const QString built = QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath(QString::fromLatin1(name));
            const QString target = QDir(programDir).filePath(QString::fromLatin1(name));
            if (QFile::exists(built)) {
                QFile::copy(built, target);
            } else {
                QFile f(target);
                f.open(QIODevice::WriteOnly);
            }
        }
    }

    QString configFile(const QString& name = QStringLiteral("Impianto.QVD")) const {
        return QDir(configDir).filePath(name);
    }

    void writeKey(const QString& file, const QString& section, const QString& key, const QString& value) {
        Ini ini;
        ini.setFile(file);
        ini.setSezione(section);
        ini.ScriviChiave(key, value);
    }
    QString readKey(const QString& file, const QString& section, const QString& key,
                    const QString& def = QStringLiteral("<none>")) {
        Ini ini;
        ini.setFile(file);
        ini.setSezione(section);
        return ini.LeggiChiave(key, def);
    }

    QTemporaryDir root;
    QString programDir;
    QString configDir;
    VirtualClock clock;
    ScopedScriptedMessages messages;
};
