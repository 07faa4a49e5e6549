#pragma once
// The pictures of the main window: tree images (frmAlbero's image list), the toolbar images
// (imlIcone) and the status-bar images (il). Drawn at run time, so no image files are needed.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ShellIcons {
// Known keys: tree "t", "c", "r", "u", "s", tag states "verde", "rosso", "blu", "inf", "sup";
// toolbar "nuovo", "apri", "salva", "opc", "print", "grafico", "esci", "help". Unknown keys give a
// null icon.
QIcon icon(const QString& key);
QPixmap pixmap(const QString& key, int size = 16);
}  // namespace ShellIcons
