/*
 * Keeps the single ShellState behind a function-local pointer, creating it on first use and
 * replacing it on reset.
 */
#include "ShellState.h"

#include <QCoreApplication>
#include <QDir>
#include <memory>

namespace {
std::unique_ptr<ShellState>& instance() {
    static std::unique_ptr<ShellState> state;
    return state;
}
}  // namespace

ShellState& shellState() {
    auto& s = instance();
    // The first access builds a state whose program folder is the executable's folder.
    if (!s) resetShellState();
    return *s;
}

void resetShellState(const QString& programFolder) {
    auto fresh = std::make_unique<ShellState>();
    fresh->programFolder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // The old state is destroyed here, so a reference taken from shellState() before this call
    // must not be used after it.
    instance() = std::move(fresh);
}

QString ShellState::programSettingsFile() const {
    return QDir(programFolder).filePath(nomeProgramma() + QStringLiteral(".ini"));
}

QString ShellState::configurationFolder() const {
    // Both separators count: "C:\cfg\a.mdb" gives "C:\cfg\", and a bare file name gives an empty
    // string.
    const int cut = std::max(FileConfigurazione.lastIndexOf(QLatin1Char('/')),
                             FileConfigurazione.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : FileConfigurazione.left(cut + 1);
}
