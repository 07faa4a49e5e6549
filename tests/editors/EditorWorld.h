#pragma once
// The engine's test world with what the editors need on top: the compensation functions in table
// Compensazione, a main-window link that records the calls, and helpers to type and to read rows.
#include <QKeyEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include "EngineWorld.h"
#include "Ini.h"
#include "MainWindowLink.h"

class QLineEdit;

class FakeMainWindow final : public MainWindowLink {
public:
    QStringList calls;
    bool modifiche = true;
    Ini ini;
    QString folder;

    void AggiornaTv() override { calls << QStringLiteral("AggiornaTv"); }
    void SelezionaNodo(const QString& key, bool click) override {
        calls << QStringLiteral("SelezionaNodo %1 %2").arg(key).arg(click);
    }
    void tv_Click() override { calls << QStringLiteral("tv_Click"); }
    void AggiornaIconeTag() override {}
    void ImpostaNodoCorrente(const QString& key) override { calls << QStringLiteral("Corrente ") + key; }
    void RimuoviNodoTag(const QString& key) override { calls << QStringLiteral("RimuoviNodo ") + key; }
    bool ModificheAbilitate() const override { return modifiche; }
    Ini& oIniConfigurazione() override { return ini; }
    QString cartellaConfigurazione() const override { return folder; }
    void MostraAttesaTagVirtuale(Tag& tag) override;
};

class EditorWorld : public EngineWorld {
public:
    explicit EditorWorld(const QDateTime& start = at("2027-03-10 10:00:00"));
    ~EditorWorld();

    FakeMainWindow link;

    // Values of the tag's row (by name), empty when there is none.
    QVariantMap tagRow(const QString& nome);
    int count(const QString& sql, const QVariantList& params = {});
    int countDati(const QString& sql, const QVariantList& params = {});
    bool tableExists(const QString& table);
    // Makes writes to Dati.mdb fail: another program holds its write lock / the disk is full.
    void lockDati();
    void unlockDati();
    void fillDisk();
    void unfillDisk();
    void failOn(const QString& triggerSql);  // a trigger on Configurazione.mdb that aborts

private:
    class Connection* locker_ = nullptr;
};

// Types text into a widget key by key, as the keyboard does.
void typeInto(QWidget* w, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier);
