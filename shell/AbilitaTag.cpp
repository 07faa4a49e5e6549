#include "AbilitaTag.h"

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"

namespace {
// Enabling a tag brings its running totals up to date with one write to Configurazione.mdb;
// one transaction around all of them spares a disk flush per tag. Each write still succeeds or
// fails on its own; the transaction is committed whatever happened in between.
class OneTransaction {
public:
    OneTransaction() {
        if (!dataStore().DE) return;
        try {
            DE().Configurazione().Execute(QStringLiteral("BEGIN"));
            open_ = true;
        } catch (const AppError&) {
        }
    }
    ~OneTransaction() {
        if (!open_) return;
        try {
            DE().Configurazione().Execute(QStringLiteral("COMMIT"));
        } catch (const AppError&) {
        }
    }
    OneTransaction(const OneTransaction&) = delete;
    OneTransaction& operator=(const OneTransaction&) = delete;

private:
    bool open_ = false;
};
}  // namespace

void AbilitaTag() {
    OneTransaction transaction;
    for (const auto& entry : oTags()) entry.tag->setEnable(true);
}

void DisabilitaTag() {
    OneTransaction transaction;
    // Every virtual tag's pending period first, while all of its parameters still hold their
    // results: in collection order a parameter may come before its virtual tag.
    for (const auto& entry : oTags()) entry.tag->totalPendingPeriod();
    for (const auto& entry : oTags()) entry.tag->setEnable(false);
}
