/*
 * Builds a folder-only open dialog, runs it modally and returns the cleaned path of the first
 * selection.
 */
#include "BrowseFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

QString BrowseFolder::BrowseForFolder(QWidget* hWndOwner, const QString& sPrompt) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    QPointer<QFileDialog> dialog = new QFileDialog(hWndOwner, sPrompt, start);
    dialog->setObjectName(QStringLiteral("BrowseFolder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QString chosen;
    // The QPointer becomes null if the dialog is destroyed while exec runs, so it is tested before
    // its selection is read.
    if (dialog->exec() == QDialog::Accepted && dialog) {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty()) chosen = QDir::cleanPath(files.first());
    }
    delete dialog.data();
    return chosen;
}
